"""A tool's process: how it starts, reads and writes its descriptors, and ends.

Every way out but success is one line on standard error, "TOOL: message",
and a status: 1 for a failure, 2 for bad arguments, 128 + the signal's
number when a signal stops it (130 for Ctrl+C, 143 for SIGTERM); never a
traceback. What the tool has left half done (a progress line without its
line end, a temporary file) is put right first, by the actions given to
on_the_way_out. start() is the first thing a tool does, so that a signal
during its imports is handled too.

A descriptor may be non-blocking (a shell or another program may have left
it so): reads and writes then wait until it is ready, as blocking ones would,
and never give up with EAGAIN.
"""

# This module is the tool's first import: it takes only what the interpreter
# has loaded before the tool's first line, or next to that, so that the
# signals are handled as early as they can be. (The signal module wraps
# _signal in enums, and enum takes longer to import than all of this.)
import os
import sys

try:
    import _signal as signal
except ImportError:
    import signal

TYPE_CHECKING = False  # typing itself takes time to import
if TYPE_CHECKING:
    import argparse
    import select
    from collections.abc import Callable
    from typing import NoReturn

FAILED = 1
BAD_ARGUMENTS = 2

_tool = "tool"
_on_the_way_out: "list[Callable[[], None]]" = []
_leaving = False
# The read end of the pipe the interpreter writes a byte to whenever a
# stopping signal arrives (-1 until start() makes it). Every wait watches it
# beside its descriptor: a signal that lands just before a blocking read or
# poll begins would otherwise be handled only once that call returns, which
# may be never.
_signalled = -1
# What a stopping signal's line says.
_STOPPED_BY = {"SIGINT": "interrupted", "SIGTERM": "terminated", "SIGHUP": "hung up"}


def start(tool: str) -> None:
    """Names the tool for its messages and handles the signals that stop it.
    A signal ignored when the tool started (nohup, a shell's background job)
    stays ignored."""
    global _tool, _signalled
    _tool = tool
    for name in _STOPPED_BY:
        number = getattr(signal, name, None)
        if number is not None and signal.getsignal(number) != signal.SIG_IGN:
            signal.signal(number, _stopped)
    if hasattr(signal, "set_wakeup_fd") and hasattr(os, "set_blocking"):
        signalled, wakeup = (_above_standard_streams(end) for end in os.pipe())
        os.set_blocking(signalled, False)
        os.set_blocking(wakeup, False)
        signal.set_wakeup_fd(wakeup)
        _signalled = signalled


def _above_standard_streams(fd: int) -> int:
    """The descriptor, moved above 2 where it took the place of a closed
    standard stream (which must stay closed, for the tool to report it)."""
    if fd > 2:
        return fd
    import fcntl
    moved = fcntl.fcntl(fd, fcntl.F_DUPFD_CLOEXEC, 3)
    os.close(fd)
    return moved


def launch(tool: str, module: str) -> "NoReturn":
    """The whole of a tool started from its launcher: the signals handled,
    then the tool's code imported and its main run."""
    start(tool)
    run(__import__(module).main)


def on_the_way_out(action: "Callable[[], None]") -> None:
    """An action to run on any way out but success: it must do no harm if
    run twice or after its work is done."""
    _on_the_way_out.append(action)


def off_the_way_out(action: "Callable[[], None]") -> None:
    if action in _on_the_way_out:
        _on_the_way_out.remove(action)


def fail(message: str, status: int = FAILED) -> "NoReturn":
    """Puts right what is half done, writes the one line and ends the process."""
    _leave(message, status)
    os._exit(status)  # reached only from a way out taken inside another's actions


def fail_to(what: str, error: OSError) -> "NoReturn":
    """"cannot WHAT: the system's reason"."""
    fail(f"cannot {what}: {error.strerror or error}")


def run(main: "Callable[[], int]") -> "NoReturn":
    """Runs the tool's main and ends the process with its status. Standard
    output is flushed here, so that a failure to write it is one line too;
    anything raised is one line, an error of the tool itself with where it
    was raised. Every file the tool writes is closed by the tool itself."""
    try:
        status = main()
    except SystemExit as done:  # argparse's --help
        status = done.code if isinstance(done.code, int) else 0
    except MemoryError:
        fail("out of memory")
    except OSError as error:
        fail(f"{error.filename + ': ' if error.filename else ''}{error.strerror or error}")
    except Exception as error:  # a fault of the tool: still one line, and where
        import traceback
        from pathlib import Path
        where = traceback.extract_tb(error.__traceback__)[-1]
        fail(f"internal error: {type(error).__name__}: {error} "
             f"({Path(where.filename).name}:{where.lineno})")
    flush_standard_output()
    if sys.stderr is not None:
        sys.stderr.flush()
    # os._exit, as on every other way out: after this point no signal meets
    # the interpreter's shutdown, where its handlers are gone.
    os._exit(status)


def argument_parser(**settings: object) -> "argparse.ArgumentParser":
    """An argparse parser whose every error is the tool's one line, status 2."""
    import argparse  # here: start() comes before any import that takes time

    class OneLineParser(argparse.ArgumentParser):
        def error(self, message: str) -> "NoReturn":
            fail(f"{message} (see {self.prog} --help)", BAD_ARGUMENTS)

        def print_help(self, file: object = None) -> None:
            # Written here: argparse itself drops a failed write in some versions.
            if sys.stdout is None:
                fail("standard output is closed")
            try:
                sys.stdout.write(self.format_help())
                sys.stdout.flush()
            except OSError as error:
                sys.stdout = None  # nothing left to flush at the end
                fail_to("write standard output", error)

    return OneLineParser(**settings)


def flush_standard_output() -> None:
    """Writes what is left of standard output's buffer, or fails with one line."""
    if sys.stdout is None:
        return
    try:
        sys.stdout.flush()
    except OSError as error:
        sys.stdout = None  # nothing left to flush at exit
        fail_to("write standard output", error)


def read_some(fd: int, size: int) -> bytes:
    """What the descriptor has, at most size bytes; b"" at its end."""
    while True:
        _wait(fd, "POLLIN")
        try:
            return os.read(fd, size)
        except BlockingIOError:
            continue


def readable_within(fd: int, seconds: float) -> bool:
    """Whether the descriptor has bytes (or its end, or an error) to read
    within the given time."""
    import select
    if not hasattr(select, "poll"):  # not POSIX: the next read waits instead
        return True
    poller = _poller(fd, select.POLLIN)
    return any(ready == fd for ready, _ in poller.poll(max(seconds, 0.0) * 1000))


def write_all(fd: int, data: "bytes | memoryview") -> None:
    """Every byte of data to the descriptor, however many writes it takes."""
    view = memoryview(data)
    while view:
        _wait(fd, "POLLOUT")
        try:
            written = os.write(fd, view)
        except BlockingIOError:
            continue
        view = view[written:]


def _poller(fd: int, events: int) -> "select.poll":
    """A poll of the descriptor for events, and of the signal pipe."""
    import select
    poller = select.poll()
    poller.register(fd, events)
    if _signalled >= 0:
        poller.register(_signalled, select.POLLIN)
    return poller


def _wait(fd: int, event: str) -> None:
    """Until the descriptor is ready for the select module's event POLLIN or
    POLLOUT, or in error (which the next read or write then reports), or a
    stopping signal has come: its handler then runs as this returns, and the
    tool ends."""
    import select
    if not hasattr(select, "poll"):  # not POSIX: the read or write waits instead
        return
    _poller(fd, getattr(select, event)).poll()


def _stopped(number: int, _frame: object) -> None:
    name = next(name for name in _STOPPED_BY if getattr(signal, name, None) == number)
    _leave(_STOPPED_BY[name], 128 + number)


def _leave(message: str, status: int) -> None:
    """The end of every way out but success. os._exit, not an exception: no
    handler, finaliser or late signal can add a traceback or change the
    status; what it must not lose is flushed first."""
    global _leaving
    if _leaving:  # a signal during another way out: the first one is taken
        return
    _leaving = True
    for stream in (sys.stdout, sys.stderr):
        try:
            if stream is not None:
                stream.flush()
        except Exception:  # a broken stream, or one this interrupted in its write
            pass
    for action in reversed(list(_on_the_way_out)):
        try:
            action()
        except Exception:  # the line below is what matters now
            pass
    line = f"{_tool}: {message}\n".encode(stderr_encoding(), "backslashreplace")
    try:
        write_all(2, line)
    except OSError:
        pass  # no standard error: the status alone tells
    os._exit(status)


def stderr_encoding() -> str:
    """The encoding of the tool's lines on standard error."""
    return getattr(sys.stderr, "encoding", None) or "utf-8"
