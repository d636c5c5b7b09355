"""The progress meter, tools/elimit_progress.py: pass elimit's output through
unchanged and show on a terminal how far the run is.

    ./build/elimit | tools/elimit_progress.py > elimit-output.txt

Standard input goes to standard output byte for byte. On standard error, only
when it is a terminal, one line shows the rows done, the share of the run's
work done and an estimate of the time left, by the cost model of the rows in
cost_model.py (the bytes are a poor measure: the first 0.1 % of the rows
take most of the time).

Each line is checked to be the line of elimit's output its position says
(elimit_output.py). Input that is not still goes through unchanged, to its
end; then one line on standard error says where it went wrong, and the
status is 1. An incomplete last line is what an interrupted run leaves, if
it is the start of the line due there.

Calibration, when the engine changes:

    ./build/elimit | tools/elimit_progress.py --log all.log > /dev/null
    taskset -c 0,1 ./build/elimit | tools/elimit_progress.py --log two.log > /dev/null
    tools/elimit_progress.py --fit all.log two.log

--fit prints the constants to paste into cost_model.py, and how far the
estimate lay from the truth at 10, 25, 50 and 75 % of each run's time, with
the constants in force, with the fitted ones, and as shown during the run.
"""

from __future__ import annotations

import argparse
import fcntl
import math
import os
import sys
import time
from collections.abc import Callable, Sequence
from pathlib import Path
from typing import NamedTuple, TextIO

import cost_model
import progress_line
from elimit_output import FULL_RUN_ROWS, InputError, RowLines
import tool_process
from tool_process import fail, fail_to

# Reads of at most 64 KiB: the check's passes over a read stay in the CPU's
# cache (with reads of 1 MiB they take a third longer).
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

    def record(self, elapsed: float, rows: int, final: bool = False) -> None:
        if self.file is None or (not final and elapsed - self.written < LOG_INTERVAL):
            return
        self.written = elapsed
        left = cost_model.time_left(elapsed, rows)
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
            log.record(now - meter.started, lines.rows)
    if fault is None:
        try:
            lines.finish()
        except InputError as error:
            fault = error
    return fault


def closing_text(lines: RowLines, elapsed: float) -> str:
    """The meter's last line: the run's time, or how far the output went."""
    if lines.rows == FULL_RUN_ROWS and not lines.pending:
        return f"{lines.rows:,} rows, the whole run, in {progress_line.clock(elapsed)}"
    return (f"{lines.rows:,} rows, {100 * cost_model.work_share(lines.rows):.1f} % of the work, "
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
    meter = progress_line.Meter("elimit_progress",
                                on=not progress_line.is_terminal(STANDARD_OUTPUT))
    lines = RowLines()
    fault = pass_through(lines, meter, log)
    elapsed = meter.elapsed()
    if fault is not None:
        log.close()
        fail(f"standard input: {fault}")
    log.record(elapsed, lines.rows, final=True)
    log.close()
    meter.close(closing_text(lines, elapsed))
    return 0


# --- --fit -------------------------------------------------------------------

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
    except UnicodeDecodeError as error:
        fail(f"{path}: not a --log file (it is not ASCII text)")
    except OSError as error:
        fail_to(f"read {path}", error)
    if not points or points[-1].rows != FULL_RUN_ROWS:
        fail(f"{path}: not the log of a whole run (its last line has not "
             f"{FULL_RUN_ROWS:,} rows)")
    return points


# The points of a run the fit weighs: before the first twentieth of its time
# the estimate rests on a handful of rows, after the last the time left is
# too short to err by a share of it.
FITTED_FROM, FITTED_TO = 0.05, 0.95


class FitPoint(NamedTuple):
    """A point of a log as the fit weighs it."""
    elapsed: float
    left: float              # the time that was in fact left
    parts: Sequence[float]   # cost_model.work_parts of its rows


def fit_points(points: Sequence[LogPoint]) -> list[FitPoint]:
    total = points[-1].elapsed
    return [FitPoint(p.elapsed, total - p.elapsed, cost_model.work_parts(p.rows)) for p in points
            if p.rows > 0 and FITTED_FROM * total <= p.elapsed <= FITTED_TO * total]


def estimate_error(weights: Sequence[float], logs: Sequence[Sequence[FitPoint]]) -> float:
    """The mean square of the logarithm of estimate / truth over every point:
    2 times too much weighs as much as half as much."""
    squares = [math.log(max(cost_model.left_after(point.elapsed, point.parts, weights), 1e-12) / point.left) ** 2
               for points in logs for point in points]
    return sum(squares) / len(squares)


def downhill_simplex(f: Callable[[list[float]], float], start: Sequence[float], step: float,
                     rounds: int) -> list[float]:
    """A minimum of f near start: the simplex method of Nelder and Mead, its
    first simplex start and start moved by step along each axis."""
    size = len(start)
    simplex = [list(start)] + [[x + (step if j == i else 0.0) for j, x in enumerate(start)]
                               for i in range(size)]
    values = [f(point) for point in simplex]
    for _ in range(rounds):
        order = sorted(range(size + 1), key=values.__getitem__)
        simplex, values = [simplex[i] for i in order], [values[i] for i in order]
        if values[-1] - values[0] < 1e-12:
            break
        worst = simplex[-1]
        centre = [sum(point[j] for point in simplex[:-1]) / size for j in range(size)]
        toward = lambda t: [c + t * (c - w) for c, w in zip(centre, worst)]  # noqa: E731
        reflected = toward(1.0)
        value = f(reflected)
        if value < values[0]:
            expanded = toward(2.0)
            expanded_value = f(expanded)
            simplex[-1], values[-1] = (expanded, expanded_value) if expanded_value < value else (reflected, value)
        elif value < values[-2]:
            simplex[-1], values[-1] = reflected, value
        else:
            contracted = toward(-0.5)
            contracted_value = f(contracted)
            if contracted_value < values[-1]:
                simplex[-1], values[-1] = contracted, contracted_value
            else:  # shrink towards the best point
                best = simplex[0]
                simplex = [best] + [[b + 0.5 * (x - b) for b, x in zip(best, point)] for point in simplex[1:]]
                values = [values[0]] + [f(point) for point in simplex[1:]]
    return simplex[min(range(size + 1), key=values.__getitem__)]


def fit(logs: Sequence[Sequence[LogPoint]]) -> list[float]:
    """One set of costs for all runs: those whose estimate of the time left
    lies closest to the truth over every run, found from the constants in
    force. The estimate depends only on the ratios of the stepped rows' and
    the zones' costs; their scale is the first run's: what it spent on them."""
    points = [fit_points(log) for log in logs]
    if not all(points):
        fail("a log has no point between a twentieth of its run's time and the end")
    # Logarithms of the costs: every cost stays positive.
    error = lambda logarithms: estimate_error([math.exp(v) for v in logarithms], points)  # noqa: E731
    logarithms = [math.log(cost) for cost in cost_model.costs()]
    for step in (0.5, 0.2, 0.05):
        logarithms = downhill_simplex(error, logarithms, step, 2000)
    weights = [math.exp(v) for v in logarithms]
    spread_cost, tail_cost = (cost * 1e-9 for cost in cost_model.split_cost(FULL_RUN_ROWS, weights))
    spread_time = logs[0][-1].elapsed - tail_cost
    if spread_time > 0:
        weights[:-1] = [w * spread_time / spread_cost for w in weights[:-1]]
    return weights


CHECKED = (0.10, 0.25, 0.50, 0.75)
Estimate = Callable[[LogPoint], "float | None"]


def estimate_errors(points: Sequence[LogPoint], estimate: Estimate) -> list[float | None]:
    """Per share of the run's time in CHECKED: the estimate's error against
    the time that was in fact left, as a fraction of the latter."""
    total = points[-1].elapsed
    errors = []
    for share in CHECKED:
        point = next(p for p in points if p.elapsed >= share * total)
        left = estimate(point)
        errors.append(None if left is None else left / (total - point.elapsed) - 1)
    return errors


def percent(error: float | None) -> str:
    return "       -" if error is None else f"{error:+8.1%}"


def print_errors(paths: Sequence[Path], logs: Sequence[Sequence[LogPoint]],
                 weights: Sequence[float]) -> None:
    """Per log: the estimate's errors with the constants in force, with the
    fitted ones, and as the run showed them."""
    shares = ", ".join(f"{share:.0%}" for share in CHECKED)
    print(f"estimate of the time left against the truth at {shares} of the run's time:")
    estimates: tuple[tuple[str, Estimate], ...] = (
        ("constants in force", lambda p: cost_model.time_left(p.elapsed, p.rows)),
        ("fitted constants", lambda p: cost_model.time_left(p.elapsed, p.rows, weights)),
        ("shown during the run", lambda p: p.shown_left))
    for path, points in zip(paths, logs):
        print(f"{path}: {points[-1].elapsed:.1f} s")
        for name, estimate in estimates:
            print(f"  {name:22}" + "".join(map(percent, estimate_errors(points, estimate))))


def bound_text(bound: float) -> str:
    """2e8, 1e10 or math.inf, as ZONE_COSTS writes them."""
    if bound == float("inf"):
        return "math.inf"
    mantissa, exponent = f"{bound:.0e}".split("e")
    return f"{mantissa}e{int(exponent)}"


def print_constants(paths: Sequence[Path], weights: Sequence[float]) -> None:
    """The fitted constants, as cost_model.py writes them."""
    print(f"# Fitted with elimit_progress.py --fit {' '.join(path.name for path in paths)}")
    print(f"STEP_COST = {weights[0]:.4g}")
    print("ZONE_COSTS = (")
    for (bound, _), cost in zip(cost_model.ZONE_COSTS, weights[1:-1]):
        print(f"    ({bound_text(bound)}, {cost:.4g}),")
    print(")")
    print(f"CONTINUATION_COST = {weights[-1]:.4g}")


def fit_logs(paths: Sequence[Path]) -> int:
    logs = [read_log(path) for path in paths]
    weights = fit(logs)
    try:
        print_errors(paths, logs, weights)
        print()
        print_constants(paths, weights)
    except OSError as error:
        sys.stdout = None  # nothing left to flush at the end
        fail_to("write standard output", error)
    return 0


def parse_arguments() -> tuple[Path | None, list[Path] | None]:
    parser = tool_process.argument_parser(
        prog="elimit_progress.py",
        description="Pass elimit's output from standard input to standard output unchanged\n"
                    "and show on standard error, when it is a terminal, the rows done, the\n"
                    "share of the run's work done and an estimate of the time left.",
        formatter_class=argparse.RawDescriptionHelpFormatter,
        epilog="example:\n"
               "  ./build/elimit | tools/elimit_progress.py > elimit-output.txt\n"
               "calibration, after a change of the engine (paste what --fit prints into\n"
               "tools/cost_model.py):\n"
               "  ./build/elimit | tools/elimit_progress.py --log all.log > /dev/null\n"
               "  taskset -c 0,1 ./build/elimit | tools/elimit_progress.py --log two.log > /dev/null\n"
               "  tools/elimit_progress.py --fit all.log two.log")
    jobs = parser.add_mutually_exclusive_group()
    jobs.add_argument("--log", metavar="FILE", type=Path,
                      help="record the seconds elapsed, the rows done and the estimate shown, "
                           "during the run")
    jobs.add_argument("--fit", metavar="LOG", nargs="+", type=Path,
                      help="instead of passing input through: fit the cost model's constants to "
                           "the --log files of whole runs and print them")
    args = parser.parse_args()
    return args.log, args.fit


def main() -> int:
    log, logs = parse_arguments()
    if logs:
        return fit_logs(logs)
    return follow_run(log)
