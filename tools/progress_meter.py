"""The progress meter, elimit-progress: pass elimit's output through unchanged
and show on a terminal how far the run is.

    elimit | elimit-progress > elimit-output.txt

Standard input goes to standard output byte for byte. On standard error, only
when it is a terminal, one line shows the rows done, the share of the run's
time gone and an estimate of the time left, from the paces the rows so far
have shown (cost_model.py; the bytes are a poor measure: the first 0.1 % of
the rows take most of the time).

What it checks (elimit_output.py): every line is the line of elimit's output
its position says, every byte of it but the 20 digits of e, which must be
digits; and input that is the whole run must have the SHA-256 of elimit's
output, which checks those digits too. Input that fails still goes through
unchanged, to its end; then one line on standard error says where it went
wrong, and the status is 1. An incomplete last line is what an interrupted
run leaves, if it is the start of the line due there.

How good the estimate is, after a change of the engine:

    elimit | elimit-progress --log all.log > /dev/null
    taskset -c 0,1 elimit | elimit-progress --log two.log > /dev/null
    elimit-progress --check all.log two.log

--check prints how far the estimate lay from the truth at 10, 25, 50 and
75 % of each run's time, as shown during the run and as the estimate in
force gives it from the same rows.
"""

from __future__ import annotations

import argparse
import fcntl
import os
import sys
import time
from collections.abc import Sequence
from pathlib import Path
from typing import NamedTuple, TextIO

import cost_model
import progress_line
from elimit_output import FULL_RUN_ROWS, InputError, RowLines
import tool_process
from tool_process import fail, fail_to

# Reads of at most 64 KiB: the check's passes over a read stay in the CPU's
# cache (with reads of 1 MiB they take a third longer).
PROG = "elimit-progress"
READ_SIZE = 1 << 16
PIPE_SIZE = 1 << 20
LOG_INTERVAL = 0.01  # seconds between the lines of --log
STANDARD_INPUT, STANDARD_OUTPUT = 0, 1


class Log:
    """--log FILE: lines of the seconds elapsed, the rows done and the estimate
    of the seconds left shown then ('-' before the first row)."""

    def __init__(self, path: Path | None) -> None:
        self.path = path
        self.file: TextIO | None = None
        self.written = -LOG_INTERVAL
        if path is None:
            return
        try:
            self.file = path.open("w", encoding="ascii")
            self.file.write("# elimit_progress log: seconds elapsed, rows done, "
                            "estimated seconds left\n")
        except OSError as error:
            fail_to(f"write {path}", error)

    def record(self, elapsed: float, rows: int, estimate: cost_model.Estimate,
               final: bool = False) -> None:
        if self.file is None or (not final and elapsed - self.written < LOG_INTERVAL):
            return
        self.written = elapsed
        left = estimate.time_left()
        try:
            self.file.write(f"{elapsed:.4f} {rows} {'-' if left is None else f'{left:.4f}'}\n")
        except OSError as error:
            fail_to(f"write {self.path}", error)

    def close(self) -> None:
        if self.file is not None:
            try:
                self.file.close()
            except OSError as error:
                fail_to(f"write {self.path}", error)


def pass_through(lines: RowLines, meter: progress_line.Meter, log: Log) -> InputError | None:
    """Every byte from standard input to standard output; the check, the meter
    and the log follow until the check finds the input is not elimit's
    output. Returns what it found, if anything."""
    fault = None
    while True:
        try:
            data = tool_process.read_some(STANDARD_INPUT, READ_SIZE)
        except OSError as error:
            fail_to("read standard input", error)
        if not data:
            break
        if fault is None:
            try:
                lines.feed(data)
            except InputError as error:
                fault = error
                meter.close()
        try:
            tool_process.write_all(STANDARD_OUTPUT, data)
        except OSError as error:
            fail_to("write standard output", error)
        if fault is None:
            now = time.monotonic()
            meter.update(lines.rows, now)
            log.record(now - meter.started, lines.rows, meter.estimate)
    if fault is None:
        try:
            lines.finish()
        except InputError as error:
            fault = error
    return fault


def closing_text(lines: RowLines, elapsed: float, estimate: cost_model.Estimate) -> str:
    """The meter's last line: the run's time, or how far the output went."""
    if lines.rows == FULL_RUN_ROWS and not lines.pending:
        return f"{lines.rows:,} rows, the whole run, in {progress_line.clock(elapsed)}"
    return (f"{lines.rows:,} rows, {100 * estimate.share_done():.1f} % of the run, "
            f"in {progress_line.clock(elapsed)}: the output ended before the run's end")


def check_descriptors() -> None:
    for fd, name in ((STANDARD_INPUT, "standard input"), (STANDARD_OUTPUT, "standard output")):
        try:
            os.fstat(fd)
        except OSError:
            fail(f"{name} is closed")
    if progress_line.is_terminal(STANDARD_INPUT):
        fail("standard input is a terminal: pipe elimit's output into the tool")


def widen_pipe(fd: int) -> None:
    """A pipe of 1 MiB, the most Linux gives a user by default, instead of 64 KiB:
    should the tool fall behind, the program's writes wait less, and the tool
    catches up in fewer, larger reads."""
    try:
        fcntl.fcntl(fd, getattr(fcntl, "F_SETPIPE_SZ", 1031), PIPE_SIZE)
    except OSError:
        pass  # not a pipe, or not on Linux: the reads are only smaller


def follow_run(log_path: Path | None) -> int:
    check_descriptors()
    widen_pipe(STANDARD_INPUT)
    log = Log(log_path)
    # On the terminal that shows the output itself, the line would garble it.
    meter = progress_line.Meter(PROG,
                                on=not progress_line.is_terminal(STANDARD_OUTPUT))
    lines = RowLines()
    fault = pass_through(lines, meter, log)
    elapsed = meter.elapsed()
    if fault is not None:
        log.close()
        fail(f"standard input: {fault}")
    meter.estimate.add(elapsed, lines.rows)
    log.record(elapsed, lines.rows, meter.estimate, final=True)
    log.close()
    meter.close(closing_text(lines, elapsed, meter.estimate))
    return 0


# --- --check -----------------------------------------------------------------

class LogPoint(NamedTuple):
    """A line of a --log file."""
    elapsed: float
    rows: int
    shown_left: float | None  # the estimate of the time left shown then


def read_log(path: Path) -> list[LogPoint]:
    """The points of a --log file of a whole run."""
    points = []
    try:
        with path.open(encoding="ascii") as log:
            for number, line in enumerate(log, start=1):
                if line.startswith("#") or not line.strip():
                    continue
                fields = line.split()
                try:
                    shown_left = None if len(fields) < 3 or fields[2] == "-" else float(fields[2])
                    points.append(LogPoint(float(fields[0]), int(fields[1]), shown_left))
                except (ValueError, IndexError):
                    fail(f"{path}: line {number} is not a line of --log: {line.strip()[:60]!r}")
    except UnicodeDecodeError:
        fail(f"{path}: not a --log file (it is not ASCII text)")
    except OSError as error:
        fail_to(f"read {path}", error)
    if not points or points[-1].rows != FULL_RUN_ROWS:
        fail(f"{path}: not the log of a whole run (its last line has not "
             f"{FULL_RUN_ROWS:,} rows)")
    return points


CHECKED = (0.10, 0.25, 0.50, 0.75)


def estimate_errors(points: Sequence[LogPoint]) -> tuple[list[float | None], list[float | None]]:
    """Per share of the run's time in CHECKED, at the log's first point at
    or after it: the error of the estimate of the time left against the time
    that was in fact left, as a fraction of the latter, as the run showed it
    and as the estimate in force gives it from the same points."""
    total = points[-1].elapsed
    shown: list[float | None] = []
    replayed: list[float | None] = []
    estimate = cost_model.Estimate()
    at = 0
    for share in CHECKED:
        while points[at].elapsed < share * total:
            estimate.add(points[at].elapsed, points[at].rows)
            at += 1
        point = points[at]
        estimate.add(point.elapsed, point.rows)
        left = total - point.elapsed
        now = estimate.time_left()
        shown.append(None if point.shown_left is None else point.shown_left / left - 1)
        replayed.append(None if now is None else now / left - 1)
    return shown, replayed


def percent(error: float | None) -> str:
    return "       -" if error is None else f"{error:+8.1%}"


def check_logs(paths: Sequence[Path]) -> int:
    """Per log: how far the estimate lay from the truth."""
    if sys.stdout is None:
        fail("standard output is closed")
    logs = [read_log(path) for path in paths]
    shares = ", ".join(f"{share:.0%}" for share in CHECKED)
    try:
        print(f"estimate of the time left against the truth at {shares} of the run's time:")
        for path, points in zip(paths, logs):
            shown, replayed = estimate_errors(points)
            print(f"{path}: {points[-1].elapsed:.1f} s")
            print(f"  {'shown during the run':22}" + "".join(map(percent, shown)))
            print(f"  {'the estimate in force':22}" + "".join(map(percent, replayed)))
    except OSError as error:
        sys.stdout = None  # nothing left to flush at the end
        fail_to("write standard output", error)
    return 0


def parse_arguments() -> tuple[Path | None, list[Path] | None]:
    parser = tool_process.argument_parser(
        prog=PROG,
        description="Pass elimit's output from standard input to standard output unchanged\n"
                    "and show on standard error, when it is a terminal, the rows done, the\n"
                    "share of the run's time gone and an estimate of the time left.\n\n"
                    "It checks every line to be the line of elimit's output its position says,\n"
                    "every byte but the 20 digits of e (any digits); a whole run's output must\n"
                    "also have the SHA-256 of elimit's, which checks those digits too. Input\n"
                    "that fails still goes through; then one line says where, and the status\n"
                    "is 1.",
        formatter_class=argparse.RawDescriptionHelpFormatter,
        epilog="example:\n"
               "  elimit | elimit-progress > elimit-output.txt\n"
               "how good the estimate is, after a change of the engine:\n"
               "  elimit | elimit-progress --log all.log > /dev/null\n"
               "  taskset -c 0,1 elimit | elimit-progress --log two.log > /dev/null\n"
               "  elimit-progress --check all.log two.log")
    jobs = parser.add_mutually_exclusive_group()
    jobs.add_argument("--log", metavar="FILE", type=Path,
                      help="record the seconds elapsed, the rows done and the estimate shown, "
                           "during the run")
    jobs.add_argument("--check", metavar="LOG", nargs="+", type=Path,
                      help="instead of passing input through: print how far the estimate of the "
                           "time left lay from the truth in the --log files of whole runs")
    args = parser.parse_args()
    return args.log, args.check


def main() -> int:
    log, logs = parse_arguments()
    if logs:
        return check_logs(logs)
    return follow_run(log)
