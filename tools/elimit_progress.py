#!/usr/bin/python3
"""Pass elimit's output through unchanged and show on a terminal how far the run is.

    ./build/elimit | tools/elimit_progress.py > elimit-output.txt

Standard input goes to standard output byte for byte. On standard error, only
when it is a terminal, one line shows the rows done, the share of the run's
work done and an estimate of the time left, by the cost model of the rows in
run_progress.py (the bytes are a poor measure: the first 0.1 % of the rows
take most of the time).

The row lines are counted, not parsed: each read's line ends are counted,
and the read is checked as a whole, by its length against that of the rows
counted, the fixed part and the one CR in each line, the bytes a row line
may hold, and the s of its last row line. Input that is not elimit's
output stops the tool with one line on standard error, before the read that
shows it is passed on.

Calibration, when the engine changes:

    ./build/elimit | tools/elimit_progress.py --log all.log > /dev/null
    taskset -c 0,1 ./build/elimit | tools/elimit_progress.py --log two.log > /dev/null
    tools/elimit_progress.py --fit all.log two.log

--fit prints the constants to paste into run_progress.py, and how far the
estimate lay from the truth at 10, 25, 50 and 75 % of each run's time, with
the constants in force, with the fitted ones, and as shown during the run.
"""

import argparse
import fcntl
import os
import re
import sys
import time

import run_progress as run
from run_progress import BANNER, BANNER_LINES, FULL_RUN_ROWS, MIDDLE, END

PROG = "elimit_progress"
# Reads of at most 64 KiB: the checks' passes over a read stay in the CPU's
# cache (with reads of 1 MiB they take a third longer).
READ_SIZE = 1 << 16
PIPE_SIZE = 1 << 20
LOG_INTERVAL = 0.01  # seconds between the lines of --log
ROW_LINE = re.compile(rb"s=([1-9][0-9]{6,13})" + re.escape(MIDDLE) + rb"[0-9]{20}\r\n")
LONGEST_LINE = run.FIXED + len(str(run.S_LAST))
# Every byte a row line may hold.
ROW_BYTES = bytes(sorted(set(b"s=0123456789" + MIDDLE + END)))


class InputError(Exception):
    """The input is not elimit's output; the message is one line for the user."""


class OutputError(Exception):
    """Standard output cannot be written; the message is one line for the user."""


def fail(message):
    print(f"{PROG}: {message}", file=sys.stderr)
    sys.exit(1)


def shown(line):
    return repr(line.rstrip(b"\r\n")[:60].decode("cp932", "replace"))


class RowCount:
    """Follows elimit's output through reads of any size: counts its lines and
    checks each read as a whole (see the module's help)."""

    def __init__(self):
        self.length = 0    # bytes so far
        self.lines = 0     # complete lines so far, banner included
        self.partial = b""  # the bytes after the last line end
        self.head = b""     # the first bytes, as far as the banner goes

    @property
    def rows(self):
        return max(self.lines - BANNER_LINES, 0)

    def feed(self, data):
        start = self.length
        self.length += len(data)
        if start < len(BANNER):
            self.head += data[:len(BANNER) - start]
            self.check_banner(self.head)
        last = data.rfind(b"\n")
        if last < 0:
            self.partial += data
            self.check_partial()
            return
        lines_before = self.lines
        self.lines += data.count(b"\n")
        if self.lines > BANNER_LINES:
            self.check_rows(data, start, last, lines_before)
        self.partial = data[last + 1:]
        self.check_partial()

    def check_banner(self, head):
        if not (BANNER.startswith(head) or head.startswith(BANNER)):
            raise InputError("does not begin with elimit's banner" + run.hint(head))

    def check_partial(self):
        """A line is never this long without its line end: stop at garbage early."""
        if self.lines >= BANNER_LINES and len(self.partial) >= LONGEST_LINE:
            raise InputError(f"line {self.lines + 1} is not a row line of elimit's output: "
                             f"{shown(self.partial)}{run.hint(self.partial)}")

    def check_rows(self, data, start, last, lines_before):
        """The row lines that end in this read: their number and length, the
        fixed part and the CR of each (a single byte is counted fastest), the
        bytes they hold, and the s of the last one."""
        rows = self.lines - BANNER_LINES
        if lines_before >= BANNER_LINES:
            first = data.find(b"\n") + 1
            head = self.partial + data[:first]  # the line begun in an earlier read
        else:
            first, head = len(BANNER) - start, b""
        new_rows = rows - max(lines_before - BANNER_LINES, 0)
        previous = data.rfind(b"\n", 0, last) + 1
        last_line = data[previous:last + 1] if previous >= first else head
        match = ROW_LINE.fullmatch(last_line)
        fits = (rows <= FULL_RUN_ROWS
                and start + last + 1 == run.output_bytes(rows)
                and head.count(MIDDLE) + data.count(MIDDLE, first, last + 1) == new_rows
                and head.count(b"\r") + data.count(b"\r", first, last + 1) == new_rows
                and not head.translate(None, ROW_BYTES)
                and not data[first:last + 1].translate(None, ROW_BYTES)
                and match is not None and int(match.group(1)) == run.step_count(rows))
        if not fits:
            raise self.first_bad_line(head + data[first:last + 1], rows - new_rows)

    def first_bad_line(self, text, rows_before):
        """The error for the first line of text, row lines after rows_before,
        that is not the row line due there."""
        lines = text.split(b"\n")[:-1]
        for index, line in enumerate(lines, start=1):
            row = rows_before + index
            number = row + BANNER_LINES
            if row > FULL_RUN_ROWS:
                return InputError(f"line {number}: more lines than elimit's output has")
            line += b"\n"
            match = ROW_LINE.fullmatch(line)
            if match is None:
                return InputError(f"line {number} is not a row line of elimit's output: "
                                  f"{shown(line)}{run.hint(line)}")
            if int(match.group(1)) != run.step_count(row):
                return InputError(f"line {number} has s={match.group(1).decode()} where row "
                                  f"{row:,} of elimit's output has s={run.step_count(row)}")
        return InputError(f"line {rows_before + BANNER_LINES + 1}: not elimit's output")


class Log:
    """--log FILE: lines of the seconds elapsed, the rows done and the estimate
    of the seconds left shown then ('-' before the first row)."""

    def __init__(self, path):
        self.file = None
        self.written = -LOG_INTERVAL
        if path is not None:
            try:
                self.file = open(path, "w", encoding="ascii")
            except OSError as error:
                fail(f"cannot write {path}: {error.strerror or error}")
            self.path = path
            self.file.write("# elimit_progress log: seconds elapsed, rows done, "
                            "estimated seconds left\n")

    def record(self, elapsed, rows, final=False):
        if self.file is None or (not final and elapsed - self.written < LOG_INTERVAL):
            return
        self.written = elapsed
        left = run.time_left(elapsed, rows)
        self.file.write(f"{elapsed:.4f} {rows} {'-' if left is None else f'{left:.4f}'}\n")

    def close(self):
        if self.file is not None:
            try:
                self.file.close()
            except OSError as error:
                fail(f"cannot write {self.path}: {error.strerror or error}")


def write_all(fd, data):
    view = memoryview(data)
    while view:
        try:
            written = os.write(fd, view)
        except OSError as error:
            raise OutputError(f"cannot write standard output: {error.strerror}") from None
        view = view[written:]


def pass_through(source, sink, count, meter, log):
    """Every byte from source to sink, counted; the meter and log follow."""
    while True:
        try:
            data = os.read(source, READ_SIZE)
        except OSError as error:
            fail(f"cannot read standard input: {error.strerror}")
        if not data:
            return
        count.feed(data)
        write_all(sink, data)
        now = time.monotonic()
        meter.update(count.rows, now)
        log.record(now - meter.started, count.rows)


def closing_text(count, elapsed):
    """The meter's last line: the run's time, or how far the output went."""
    if count.rows == FULL_RUN_ROWS and not count.partial:
        return f"{count.rows:,} rows, the whole run, in {run.clock(elapsed)}"
    return (f"{count.rows:,} rows, {100 * run.work_share(count.rows):.1f} % of the work, "
            f"in {run.clock(elapsed)}: the output ended before the run's end")


def check_descriptors():
    for fd, name in ((0, "standard input"), (1, "standard output")):
        try:
            os.fstat(fd)
        except OSError:
            fail(f"{name} is closed")
    if os.isatty(0):
        fail("standard input is a terminal: pipe elimit's output into the tool")


def widen_pipe(fd):
    """A pipe of 1 MiB, the most Linux gives a user by default, instead of 64 KiB:
    should the tool fall behind, the program's writes wait less, and the tool
    catches up in fewer, larger reads."""
    try:
        fcntl.fcntl(fd, getattr(fcntl, "F_SETPIPE_SZ", 1031), PIPE_SIZE)
    except OSError:
        pass  # not a pipe, or not on Linux: the reads are only smaller


def follow_run(log_path):
    check_descriptors()
    widen_pipe(0)
    log = Log(log_path)
    # On the terminal that shows the output itself, the line would garble it.
    meter = run.Meter(PROG)
    meter.on = meter.on and not os.isatty(1)
    count = RowCount()
    try:
        pass_through(0, 1, count, meter, log)
    except (InputError, OutputError) as error:
        meter.close()
        log.close()
        prefix = "standard input: " if isinstance(error, InputError) else ""
        fail(f"{prefix}{error}")
    elapsed = meter.elapsed()
    log.record(elapsed, count.rows, final=True)
    log.close()
    meter.close(closing_text(count, elapsed))
    return 0


# --- --fit -------------------------------------------------------------------

def read_log(path):
    """(elapsed, rows, estimate shown or None) per line of a --log file of a whole run."""
    points = []
    try:
        with open(path, encoding="ascii") as f:
            for number, line in enumerate(f, start=1):
                if line.startswith("#") or not line.strip():
                    continue
                fields = line.split()
                try:
                    shown_left = None if len(fields) < 3 or fields[2] == "-" else float(fields[2])
                    points.append((float(fields[0]), int(fields[1]), shown_left))
                except (ValueError, IndexError):
                    fail(f"{path}: line {number} is not a line of --log: {line.strip()[:60]!r}")
    except OSError as error:
        fail(f"cannot read {path}: {error.strerror or error}")
    if not points or points[-1][1] != FULL_RUN_ROWS:
        fail(f"{path}: not the log of a whole run (its last line has not "
             f"{FULL_RUN_ROWS:,} rows)")
    return points


def least_squares(columns, target):
    """The weights w that minimise |sum_j w_j columns[j] - target|, by the
    normal equations on columns scaled to unit length."""
    norms = [max(sum(v * v for v in column) ** 0.5, 1e-300) for column in columns]
    scaled = [[v / norm for v in column] for column, norm in zip(columns, norms)]
    size = len(scaled)
    matrix = [[sum(a * b for a, b in zip(scaled[i], scaled[j])) for j in range(size)]
              + [sum(a * b for a, b in zip(scaled[i], target))] for i in range(size)]
    for i in range(size):  # Gauss-Jordan with partial pivoting
        pivot = max(range(i, size), key=lambda r: abs(matrix[r][i]))
        matrix[i], matrix[pivot] = matrix[pivot], matrix[i]
        if abs(matrix[i][i]) < 1e-15:
            fail("the logs do not determine every constant (is each the log of a whole run?)")
        for r in range(size):
            if r != i:
                factor = matrix[r][i] / matrix[i][i]
                matrix[r] = [a - factor * b for a, b in zip(matrix[r], matrix[i])]
    return [matrix[i][size] / matrix[i][i] / norms[i] for i in range(size)]


def fit_one(points):
    """Costs in nanoseconds of this run's wall time, one per work part."""
    parts = [run.work_parts(rows) for _, rows, _ in points]
    columns = [list(column) for column in zip(*parts)]
    return [w * 1e9 for w in least_squares(columns, [t for t, _, _ in points])]


def fit(logs):
    """One set of costs for all runs: each run's spread part scaled to the
    first run's total, then the mean; the continuation cost is a mean time."""
    fitted = [fit_one(points) for points in logs]
    reference = sum(split_total(fitted[0])[:1])
    merged = []
    for weights in fitted:
        scale = reference / split_total(weights)[0]
        merged.append([w * scale for w in weights[:-1]] + [weights[-1]])
    return [sum(column) / len(column) for column in zip(*merged)]


def split_total(weights):
    return run.split_cost(FULL_RUN_ROWS, weights)


CHECKED = (0.10, 0.25, 0.50, 0.75)


def estimate_errors(points, estimate):
    """Per share of the run's time in CHECKED: the estimate's error against
    the time that was in fact left, as a fraction of the latter."""
    total = points[-1][0]
    errors = []
    for share in CHECKED:
        elapsed, rows, shown_left = next(p for p in points if p[0] >= share * total)
        left = estimate(elapsed, rows, shown_left)
        errors.append(None if left is None else left / (total - elapsed) - 1)
    return errors


def percent(error):
    return "       -" if error is None else f"{error:+8.1%}"


def print_errors(paths, logs, weights):
    """Per log: the estimate's errors with the constants in force, with the
    fitted ones, and as the run showed them."""
    shares = ", ".join(f"{share:.0%}" for share in CHECKED)
    print(f"estimate of the time left against the truth at {shares} of the run's time:")
    estimates = (
        ("constants in force", lambda elapsed, rows, _: run.time_left(elapsed, rows)),
        ("fitted constants", lambda elapsed, rows, _: run.time_left(elapsed, rows, weights)),
        ("shown during the run", lambda elapsed, rows, shown_left: shown_left))
    for path, points in zip(paths, logs):
        print(f"{path}: {points[-1][0]:.1f} s")
        for name, estimate in estimates:
            print(f"  {name:22}" + "".join(map(percent, estimate_errors(points, estimate))))


def print_constants(paths, weights):
    """The fitted constants, as run_progress.py writes them."""
    print(f"# Fitted with elimit_progress.py --fit {' '.join(map(os.path.basename, paths))}")
    print(f"STEP_COST = {weights[0]:.4g}")
    print("ZONE_COSTS = (")
    for (bound, _), cost in zip(run.ZONE_COSTS, weights[1:-1]):
        print(f"    ({bound_text(bound)}, {cost:.4g}),")
    print(")")
    print(f"CONTINUATION_COST = {weights[-1]:.4g}")


def bound_text(bound):
    """2e8, 1e10 or math.inf, as ZONE_COSTS writes them."""
    if bound == float("inf"):
        return "math.inf"
    mantissa, exponent = f"{bound:.0e}".split("e")
    return f"{mantissa}e{int(exponent)}"


def fit_logs(paths):
    logs = [read_log(path) for path in paths]
    weights = fit(logs)
    try:
        print_errors(paths, logs, weights)
        print()
        print_constants(paths, weights)
        sys.stdout.flush()
    except OSError as error:
        sys.stdout = None  # nothing left to flush at exit
        fail(f"cannot write standard output: {error.strerror or error}")
    return 0


def parse_arguments(argv):
    parser = argparse.ArgumentParser(
        prog="elimit_progress.py",
        description="Pass elimit's output from standard input to standard output unchanged\n"
                    "and show on standard error, when it is a terminal, the rows done, the\n"
                    "share of the run's work done and an estimate of the time left.",
        formatter_class=argparse.RawDescriptionHelpFormatter,
        epilog="example:\n"
               "  ./build/elimit | tools/elimit_progress.py > elimit-output.txt\n"
               "calibration, after a change of the engine (paste what --fit prints into\n"
               "tools/run_progress.py):\n"
               "  ./build/elimit | tools/elimit_progress.py --log all.log > /dev/null\n"
               "  taskset -c 0,1 ./build/elimit | tools/elimit_progress.py --log two.log > /dev/null\n"
               "  tools/elimit_progress.py --fit all.log two.log")
    parser.add_argument("--log", metavar="FILE",
                        help="record the seconds elapsed, the rows done and the estimate shown, "
                             "during the run")
    parser.add_argument("--fit", metavar="LOG", nargs="+",
                        help="instead of passing input through: fit the cost model's constants to "
                             "the --log files of whole runs and print them")
    return parser.parse_args(argv)


def main(argv=None):
    args = parse_arguments(argv)
    if args.fit:
        return fit_logs(args.fit)
    return follow_run(args.log)


if __name__ == "__main__":
    try:
        sys.exit(main())
    except KeyboardInterrupt:
        if run.is_terminal(sys.stderr):
            sys.stderr.write("\n")
        sys.exit(130)
