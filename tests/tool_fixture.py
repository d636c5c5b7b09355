"""What the tests of the tools in tools/ share: the program's output, the tools
run as processes on it (through pipes, a pseudo-terminal, signals), and the
checks of a tool's one line.

Environment, set by CTest: TOOLS_DIR (tools/), ELIMIT_LIMITED_ROWS (the
program with a chosen number of rows), PLOT_ROWS_FILE (the output of the
first 300 rows, written once by a CTest fixture), ELIMIT_PROGRESS and
ELIMIT_PLOT (the build tree's launchers of the two tools, as installed ones
start them), DIGEST_FILE (tests/full_output.sha256).
"""

from __future__ import annotations

import os
import pty
import signal
import subprocess
import sys
import threading
import time
import unittest
from pathlib import Path

TOOLS = Path(os.environ["TOOLS_DIR"])
LIMITED = os.environ["ELIMIT_LIMITED_ROWS"]
ROWS_FILE = Path(os.environ["PLOT_ROWS_FILE"])
sys.path.insert(0, str(TOOLS))

import elimit_output as output  # noqa: E402

ROWS = 300
# How often a wait for something a tool does looks again (seconds). Waits
# have no limit of their own: CTest's timeout is the one guard.
LOOK_AGAIN = 0.002


def program_output(rows: int = ROWS) -> bytes:
    """The bytes of the program's output up to row line rows (at most ROWS)."""
    data = ROWS_FILE.read_bytes()
    assert data.count(b"\n") == ROWS + output.BANNER_LINES, f"{ROWS_FILE} does not hold {ROWS} rows"
    end = -1
    for _ in range(rows + output.BANNER_LINES):
        end = data.index(b"\n", end + 1)
    return data[:end + 1]


def whole_run_without_digits():
    """The bytes of a whole run in pieces, each line as the output's but with
    every digit of e after "2." a 0: it passes every check of a line, and
    only the digest can tell it from the output."""
    tail = output.S_ZEROS + output.MIDDLE + b"0" * output.E_PLACES + output.END
    yield output.BANNER + b"".join(b"s=%d" % x + tail for x in range(2, 1000))
    # s / 10^6 = x from 1,000 to 9,999,999 a thousand at a time: their
    # thousands, then each of the thousand endings.
    endings = [b"%03d" % ending + tail for ending in range(1000)]
    for thousands in range(1, 10_000):
        head = b"s=%d" % thousands
        yield head + head.join(endings)
    yield b"s=10000000" + tail + b"s=10000001" + tail


def launcher_command(variable: str, *args: str) -> list[str]:
    """A tool as its installed command starts it: the launcher in bin/."""
    return [os.environ[variable], *args]


def row_line(s: int, e_text: str) -> bytes:
    return f"s={s}.000000の時　e={e_text}\r\n".encode("cp932")


def tool_command(tool: str, *args: str) -> list[str]:
    """A tool as its #! line starts it, by the Python that runs the tests."""
    return [sys.executable, "-S", str(TOOLS / tool), *args]


def feed(pipe, data: bytes, piece: int | None = None, pause: float = 0.0) -> None:
    """Writes data to pipe in pieces, with a pause after each (the pace of a
    run, not an ordering), then closes it."""
    piece = piece or max(len(data), 1)
    try:
        for start in range(0, len(data), piece):
            pipe.write(data[start:start + piece])
            pipe.flush()
            if pause:
                time.sleep(pause)
    except BrokenPipeError:
        pass
    finally:
        try:
            pipe.close()
        except BrokenPipeError:
            pass


def read_all(stream, into: list[bytes]) -> None:
    into.append(stream.read())
    stream.close()


class Finished:
    """A tool's status, standard output and standard error."""

    def __init__(self, status: int, out: bytes, err: bytes) -> None:
        self.status, self.out, self.err = status, out, err


def run_tool(command: list[str], data: bytes = b"", piece: int | None = None, pause: float = 0.0,
             stdout=subprocess.PIPE, stderr=subprocess.PIPE, stdin=subprocess.PIPE,
             env: dict[str, str] | None = None) -> Finished:
    """The tool on data, written to it at once or piece by piece."""
    tool = subprocess.Popen(command, stdin=stdin, stdout=stdout, stderr=stderr, env=env)
    threads = []
    if tool.stdin is not None:
        threads.append(threading.Thread(target=feed, args=(tool.stdin, data, piece, pause)))
    out: list[bytes] = []
    err: list[bytes] = []
    for stream, into in ((tool.stdout, out), (tool.stderr, err)):
        if stream is not None:
            threads.append(threading.Thread(target=read_all, args=(stream, into)))
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    return Finished(tool.wait(), b"".join(out), b"".join(err))


class Terminal:
    """A pseudo-terminal whose output is collected as it comes, until every
    writer is gone."""

    def __init__(self) -> None:
        self.master, self.slave = pty.openpty()
        self.shown = b""
        self.changed = threading.Condition()
        self.reader = threading.Thread(target=self.read)

    def start(self) -> None:
        """Once the tool has the slave: from then on only the tool holds it."""
        os.close(self.slave)
        self.reader.start()

    def read(self) -> None:
        while True:
            try:
                chunk = os.read(self.master, 4096)
            except OSError:  # EIO: every writer is gone
                chunk = b""
            with self.changed:
                self.shown += chunk
                self.changed.notify_all()
            if not chunk:
                return

    def wait_for(self, text: str, tool: subprocess.Popen) -> None:
        """Until the terminal shows text (or the tool has ended, which the
        caller's checks then report)."""
        wanted = text.encode()
        with self.changed:
            while wanted not in self.shown and tool.poll() is None:
                self.changed.wait(LOOK_AGAIN)

    def close(self) -> str:
        self.reader.join()
        os.close(self.master)
        return self.shown.decode("utf-8", "replace")


def on_terminal(command: list[str], data: bytes, piece: int | None, pause: float,
                stdout_on_terminal: bool = False) -> tuple[int, str, bytes]:
    """Runs command with standard error (and standard output, if asked) on a
    pseudo-terminal; returns its status, what the terminal showed and its
    standard output."""
    terminal = Terminal()
    tool = subprocess.Popen(command, stdin=subprocess.PIPE, stderr=terminal.slave,
                            stdout=terminal.slave if stdout_on_terminal else subprocess.PIPE)
    terminal.start()
    writer = threading.Thread(target=feed, args=(tool.stdin, data, piece, pause))
    writer.start()
    out: list[bytes] = []
    if not stdout_on_terminal:
        read_all(tool.stdout, out)
    status = tool.wait()
    writer.join()
    return status, terminal.close(), b"".join(out)


def wait_until(done, tool: subprocess.Popen) -> None:
    """Until done() holds or the tool has ended."""
    while not done() and tool.poll() is None:
        time.sleep(LOOK_AGAIN)


def sleeping(tool: subprocess.Popen) -> bool:
    """Whether the tool waits in the kernel (state S of /proc/PID/stat): for
    input, once it has passed on all it was given."""
    try:
        stat = Path(f"/proc/{tool.pid}/stat").read_text()
    except OSError:
        return False
    return stat[stat.rindex(")") + 2] == "S"


def stop(tool: subprocess.Popen, number: int = signal.SIGINT) -> None:
    """The signal a Ctrl+C sends (or another), if the tool still runs."""
    try:
        tool.send_signal(number)
    except ProcessLookupError:
        pass


class ToolTest(unittest.TestCase):
    """Checks of a tool's way out: one line on standard error, its status."""

    tool = ""  # the tool's name, as its lines begin

    def assert_one_line(self, status: int, err: bytes, *expected: str, code: int = 1) -> str:
        message = err.decode("utf-8", "replace")
        self.assertEqual(status, code, message)
        self.assertNotIn("Traceback", message)
        self.assertNotIn("Exception ignored", message)
        self.assertEqual(message.count("\n"), 1, message)
        self.assertTrue(message.startswith(f"{self.tool}: "), message)
        self.assertTrue(message.endswith("\n"), message)
        for part in expected:
            self.assertIn(part, message)
        return message

    def assert_line_ended(self, shown: str, last_line: str) -> None:
        """The terminal's progress line cleared and the tool's last line in its
        place, ended (the terminal shows a line end as CR LF)."""
        shown = shown.replace("\r\n", "\n")
        self.assertTrue(shown.endswith(f"\r\x1b[K{self.tool}: {last_line}\n"), repr(shown[-300:]))
