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
import shutil
import subprocess
import sys
import time
from collections.abc import Sequence
from pathlib import Path
from typing import NamedTuple, TextIO

import cost_model
import kernel_profiles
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
# The companion that prints the kernels elimit takes on this CPU, looked for
# in the folder of the meter's launcher (which names it in FOLDER_VARIABLE:
# a build tree's meter, that build's kernels), then on PATH.
KERNELS_COMMAND = "elimit-kernels"
FOLDER_VARIABLE = "ELIMIT_TOOL_FOLDER"
KERNELS_TIMEOUT = 60.0  # seconds; it takes well under one
# The step kernel that goes with a walk kernel named alone: the one elimit
# takes beside it on a CPU with every feature of the walk's.
STEP_OF_WALK = {"scalar": "scalar", "avx2": "avx2", "avx512": "ifma"}


class Kernels(NamedTuple):
    """The run's profile, and the kernels it was chosen by (None if unknown)."""
    profile: cost_model.Profile
    named: tuple[str, str] | None
    note: str  # why there is no profile, if there is none


def kernels_command() -> str | None:
    folder = os.environ.get(FOLDER_VARIABLE, "")
    if folder:
        beside = os.path.join(folder, KERNELS_COMMAND)
        if os.path.isfile(beside) and os.access(beside, os.X_OK):
            return beside
    return shutil.which(KERNELS_COMMAND)


def kernels_of(command: str) -> tuple[str, str] | None:
    """The walk and step kernels that `command` (elimit-kernels) prints on its
    last lines, or None if it fails or prints no such lines."""
    try:
        done = subprocess.run([command], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, timeout=KERNELS_TIMEOUT, check=False)
    except (OSError, subprocess.SubprocessError):
        return None
    found = {}
    for line in done.stdout.decode("ascii", "replace").splitlines():
        what, sep, name = line.partition(" kernel: ")
        if sep and what in ("walk", "step") and name.strip():
            found[what] = name.strip()
    if done.returncode != 0 or len(found) != 2:
        return None
    return found["walk"], found["step"]


def choose_kernels(walk: str | None, step: str | None) -> Kernels:
    """The profile of the kernels named, or else of those elimit-kernels
    prints; the calibration alone when neither is known."""
    if walk is None:
        command = kernels_command()
        if command is None:
            return Kernels(cost_model.CALIBRATION_ALONE, None, f"{KERNELS_COMMAND} not found")
        found = kernels_of(command)
        if found is None:
            return Kernels(cost_model.CALIBRATION_ALONE, None,
                           f"{command} did not name the kernels")
        walk, step = found if step is None else (found[0], step)
    elif step is None:
        step = STEP_OF_WALK.get(walk, walk)
    profile = cost_model.profile_for(walk, step)
    if profile is None:
        return Kernels(cost_model.CALIBRATION_ALONE, (walk, step),
                       f"no profile for the {walk} walk with {step} steps")
    return Kernels(profile, (walk, step), "")


class Log:
    """--log FILE: lines of the seconds elapsed, the rows done and the estimate
    of the seconds left shown then ('-' before the first row)."""

    def __init__(self, path: Path | None, kernels: Kernels,
                 profile: cost_model.Profile) -> None:
        self.path = path
        self.file: TextIO | None = None
        self.written = -LOG_INTERVAL
        if path is None:
            return
        try:
            self.file = path.open("w", encoding="ascii")
            self.file.write("# elimit_progress log: seconds elapsed, rows done, "
                            "estimated seconds left\n"
                            + cost_model.log_header_kernels(kernels.named)
                            + (f"# profile: {profile.name}\n" if profile.name
                               else f"# the calibration alone: {kernels.note}\n"))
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


def follow_run(log_path: Path | None, kernels: Kernels) -> int:
    check_descriptors()
    widen_pipe(STANDARD_INPUT)
    # On the terminal that shows the output itself, the line would garble it.
    meter = progress_line.Meter(PROG, on=not progress_line.is_terminal(STANDARD_OUTPUT),
                                profile=kernels.profile)
    # The log says which profile the estimate it records takes.
    log = Log(log_path, kernels, meter.estimate.profile)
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


def log_kernels(path: Path) -> tuple[str, str] | None:
    """The kernels a --log file's header names, if it names them."""
    try:
        with path.open(encoding="ascii", errors="replace") as log:
            for line in log:
                if not line.startswith("#"):
                    return None
                named = cost_model.kernels_in_log_header(line)
                if named is not None:
                    return named
    except OSError as error:
        fail_to(f"read {path}", error)
    return None


CHECKED = (0.10, 0.25, 0.50, 0.75)


def estimate_errors(points: Sequence[LogPoint],
                    profile: cost_model.Profile = cost_model.CALIBRATION_ALONE,
                    ) -> tuple[list[float | None], list[float | None]]:
    """Per share of the run's time in CHECKED, at the log's first point at
    or after it: the error of the estimate of the time left against the time
    that was in fact left, as a fraction of the latter, as the run showed it
    and as the estimate in force gives it from the same points."""
    total = points[-1].elapsed
    shown: list[float | None] = []
    replayed: list[float | None] = []
    estimate = cost_model.Estimate(profile)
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


def check_logs(paths: Sequence[Path], walk: str | None, step: str | None) -> int:
    """Per log: how far the estimate lay from the truth, the estimate in force
    taking the profile of the kernels named, or else of those the log names."""
    if sys.stdout is None:
        fail("standard output is closed")
    logs = [read_log(path) for path in paths]
    profiles = []
    for path in paths:
        named = (walk, step or STEP_OF_WALK.get(walk, walk)) if walk else log_kernels(path)
        profile = cost_model.CALIBRATION_ALONE if named is None else cost_model.profile_for(*named)
        profiles.append(profile or cost_model.CALIBRATION_ALONE)
    shares = ", ".join(f"{share:.0%}" for share in CHECKED)
    try:
        print(f"estimate of the time left against the truth at {shares} of the run's time:")
        for path, points, profile in zip(paths, logs, profiles):
            shown, replayed = estimate_errors(points, profile)
            print(f"{path}: {points[-1].elapsed:.1f} s")
            print(f"  {'shown during the run':22}" + "".join(map(percent, shown)))
            print(f"  {'the estimate in force':22}" + "".join(map(percent, replayed)))
            print(f"  profile: {profile.name or 'none, the calibration alone'}")
    except OSError as error:
        sys.stdout = None  # nothing left to flush at the end
        fail_to("write standard output", error)
    return 0


def parse_arguments() -> argparse.Namespace:
    parser = tool_process.argument_parser(
        prog=PROG,
        description="Pass elimit's output from standard input to standard output unchanged\n"
                    "and show on standard error, when it is a terminal, the rows done, the\n"
                    "share of the run's time gone and an estimate of the time left.\n\n"
                    "The estimate takes its paces from the run and weighs the rows to come by\n"
                    "the profile of the run's kernels, which elimit-kernels names (looked for\n"
                    "beside the meter, then on PATH) unless --walk-kernel does. Without them\n"
                    "it takes the run's paces alone, and the line says 'no kernel profile'.\n\n"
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
    walks = sorted({walk for walk, _ in kernel_profiles.PROFILES})
    steps = sorted({step for _, step in kernel_profiles.PROFILES})
    parser.add_argument("--walk-kernel", metavar="NAME", choices=walks,
                        help="the walk kernel of the run (" + ", ".join(walks) + "), for an "
                             "output made by another build or machine; with --check, of every "
                             "log")
    parser.add_argument("--step-kernel", metavar="NAME", choices=steps,
                        help="with --walk-kernel, its step kernel (" + ", ".join(steps) + "), "
                             "if not the one elimit takes with that walk where it has all "
                             "the walk's features")
    args = parser.parse_args()
    if args.step_kernel is not None and args.walk_kernel is None:
        parser.error("--step-kernel needs --walk-kernel")
    return args


def main() -> int:
    args = parse_arguments()
    if args.check:
        return check_logs(args.check, args.walk_kernel, args.step_kernel)
    return follow_run(args.log, choose_kernels(args.walk_kernel, args.step_kernel))
