"""The plotting tool, elimit-plot: draw a picture of an elimit run, how
(1 + 1/s)^s approaches e, then drifts away.

Reads elimit's output (a file, or standard input while the run is still
going), reduces its rows to the minimum and maximum relative error per
log-spaced bin of s, and draws them with the truncation error -1/(2s) and the
size of the factor's rounding, s * 2^-53. The picture's format follows the
output file's name (.png, .svg, .pdf, ...).

    elimit | elimit-plot -o convergence.png
    elimit-plot -o convergence.svg elimit-output.txt

What it checks (elimit_output.py): every line is the line of elimit's output
its position says, every byte of it but the 20 digits of e, which must be
digits; and input that is the whole run must have the SHA-256 of elimit's
output, which checks those digits too. Input that fails is refused, and so
is input without a complete row line: no picture is drawn. An incomplete
last line is ignored if it is the start of the line due there, as an
interrupted run leaves it.
"""

from __future__ import annotations

import sys

if sys.flags.no_site:  # -S, as the launcher starts it: the site packages come after the signals
    import site
    site.main()

import argparse
import os
import stat
import time
from collections.abc import Iterator
from pathlib import Path
from typing import TYPE_CHECKING

from elimit_output import (E_PLACES, END, S_FIRST, S_LAST, InputError, RowLines, line_length,
                           row_digits)
from progress_line import Meter
import tool_process
from tool_process import fail, fail_to

PROG = "elimit-plot"

try:
    import numpy as np
    import matplotlib
except ImportError as missing:
    fail(f"the Python module {missing.name} is missing for {sys.executable} "
         "(on Debian: apt-get install python3-numpy python3-matplotlib; "
         "or run the tool with a python3 that has numpy and matplotlib)")

if TYPE_CHECKING:
    from matplotlib.axes import Axes
    from matplotlib.figure import Figure

# The run's rows, s = 2,000,000, 3,000,000, ... 10,000,001,000,000, and the
# bytes of elimit's output: elimit_output.py, which the progress meter shares.

# Precision. The picture needs each row's error (e_row - e) / e to a small part
# of itself: the rounding band of the first rows is 2e-10 wide on an error of
# -2.5e-7, and near its sign changes the error falls below 1e-14, where the
# vertical axis turns linear. So differences of 1e-16 relative must survive. A
# binary64 holds e_row only to 1.1e-16 relative: subtracting two rounded
# doubles would blur exactly those, and an error near zero would come out as a
# multiple of 4.4e-16. The difference is instead formed exactly from the
# printed digits, the 20 places as two 10-digit integers each less e's own,
# and only the difference (in units of 10^-20) is rounded, to a few parts in
# 10^16 of itself. e is taken to the same 20 places; the rest of e (2.9e-21)
# lies far below anything drawn.
E_TEXT = "2.71828182845904523536"
E_HIGH = int(E_TEXT[2:12])
E_LOW = int(E_TEXT[12:22])
E_VALUE = float(E_TEXT)
# The 20 places times this are the two 10-digit halves (exact in binary64).
E_HALVES = np.zeros((E_PLACES, 2))
E_HALVES[:10, 0] = E_HALVES[10:, 1] = 10.0 ** np.arange(9, -1, -1)
ROUNDING = 2.0 ** -53  # the largest rounding of the factor 1 + 1/s to binary64

CHUNK = 8 << 20
# The check of the lines goes through a piece in parts of this size, which
# stay in the CPU's cache.
CHECK_SIZE = 1 << 16
# From a pipe, the bytes read are parsed at least this often (seconds), so
# that the progress line follows the run.
PARSE_INTERVAL = 0.25


class RowParser:
    """Turns elimit's output, fed in pieces of any size, into rows.

    feed() returns the step counts s (int64) and relative errors
    (e_row - e) / e (float64) of the row lines the piece completes, and
    raises InputError at the first line that is not the one due there; a
    last line without its line end stays pending and is never a row.
    """

    def __init__(self) -> None:
        self.lines = RowLines()

    @property
    def rows(self) -> int:
        return self.lines.rows

    def feed(self, data: bytes) -> tuple[np.ndarray, np.ndarray]:
        first_row = self.lines.rows + 1
        text = b"".join(self.lines.feed(data[at:at + CHECK_SIZE])
                        for at in range(0, len(data), CHECK_SIZE))
        return row_values(text, first_row)

    def finish(self) -> int:
        """The bytes of an incomplete last line, as an interrupted run leaves
        it; InputError if they are not the start of the line due there."""
        return self.lines.finish()


def row_values(text: bytes, first_row: int) -> tuple[np.ndarray, np.ndarray]:
    """s and the relative error of the row lines in text, checked to be
    rows first_row on: a block per length of line."""
    arr = np.frombuffer(text, dtype=np.uint8)
    s_parts, err_parts = [np.empty(0, dtype=np.int64)], [np.empty(0)]
    at, row = 0, first_row
    while at < arr.size:
        length = line_length(row)
        count = min(10 ** row_digits(row) - 1 - row, (arr.size - at) // length)
        block = arr[at:at + count * length].reshape(count, length)
        s_parts.append((np.arange(row, row + count, dtype=np.int64) + 1) * 1_000_000)
        err_parts.append(relative_errors(block[:, length - len(END) - E_PLACES:length - len(END)]))
        at, row = at + count * length, row + count
    return np.concatenate(s_parts), np.concatenate(err_parts)


def relative_errors(places: np.ndarray) -> np.ndarray:
    """(e_row - e) / e from the 20 places of e_row's fraction, a row per line."""
    halves = (places - 48).astype(np.float64) @ E_HALVES
    high = halves[:, 0].astype(np.int64) - E_HIGH
    low = halves[:, 1].astype(np.int64) - E_LOW
    # high * 1e10 is exact in binary64 while |high| < 9e8 (|e_row - e| < 0.09),
    # so the sum is the difference in units of 1e-20 rounded once.
    difference = high.astype(np.float64) * 1e10 + low.astype(np.float64)
    return difference * 1e-20 / E_VALUE


def truncation_error(s: np.ndarray | float) -> np.ndarray:
    """(1 + 1/s)^s / e - 1, the error of exact arithmetic (about -1/(2s))."""
    s = np.asarray(s, dtype=np.float64)
    return np.expm1(s * np.log1p(1.0 / s) - 1.0)


def bin_edges(bins: int) -> np.ndarray:
    """Log-spaced edges over the whole run; the last bin includes S_LAST."""
    return np.geomspace(S_FIRST, S_LAST, bins + 1)


class Bins:
    """Per bin of s: the number of rows and their smallest and largest error."""

    def __init__(self, edges: np.ndarray | list[float]) -> None:
        self.edges = np.asarray(edges, dtype=np.float64)
        n = self.edges.size - 1
        self.count = np.zeros(n, dtype=np.int64)
        self.low = np.full(n, np.inf)
        self.high = np.full(n, -np.inf)
        self.s_low = np.full(n, np.inf)
        self.s_high = np.full(n, -np.inf)

    def add(self, s: np.ndarray, err: np.ndarray) -> None:
        if s.size == 0:
            return
        index = np.searchsorted(self.edges, s, side="right") - 1
        index = np.clip(index, 0, self.count.size - 1)
        if (index[1:] < index[:-1]).any():  # rows out of order: sort them first
            order = np.argsort(index, kind="stable")
            index, s, err = index[order], s[order], err[order]
        starts = np.flatnonzero(np.concatenate(([True], index[1:] != index[:-1])))
        where = index[starts]
        self.count[where] += np.diff(np.append(starts, index.size))
        self.low[where] = np.minimum(self.low[where], np.minimum.reduceat(err, starts))
        self.high[where] = np.maximum(self.high[where], np.maximum.reduceat(err, starts))
        self.s_low[where] = np.minimum(self.s_low[where], np.minimum.reduceat(s, starts))
        self.s_high[where] = np.maximum(self.s_high[where], np.maximum.reduceat(s, starts))

    def filled(self) -> tuple[np.ndarray, np.ndarray, np.ndarray, np.ndarray]:
        """The bins that hold rows: where they are drawn (the geometric middle of
        their rows' s, so a bin of one row is drawn at its row), their least and
        greatest error and their count."""
        used = self.count > 0
        centre = np.sqrt(self.s_low[used] * self.s_high[used])
        return centre, self.low[used], self.high[used], self.count[used]


class Summary:
    """What the picture's notes and the closing lines tell about the rows read."""

    def __init__(self, tail_rows: int) -> None:
        self.rows = 0
        self.s_first = self.s_last = None
        self.best_s, self.best_err = None, np.inf
        self.crossing_s = None
        self.tail_rows = tail_rows
        self.tail_s = np.empty(0, dtype=np.int64)
        self.tail_err = np.empty(0)

    def add(self, s: np.ndarray, err: np.ndarray) -> None:
        if s.size == 0:
            return
        if self.s_first is None:
            self.s_first = int(s[0])
        self.s_last = int(s[-1])
        self.rows += s.size
        best = int(np.argmin(np.abs(err)))
        if abs(err[best]) < abs(self.best_err):
            self.best_s, self.best_err = int(s[best]), float(err[best])
        if self.crossing_s is None:
            # The rounding part of the error (what is left after the truncation
            # error) is as large as the truncation error itself.
            truncation = truncation_error(s)
            reached = np.abs(err - truncation) >= np.abs(truncation)
            if reached.any():
                self.crossing_s = int(s[np.argmax(reached)])
        self.tail_s = np.concatenate((self.tail_s, s))[-self.tail_rows:]
        self.tail_err = np.concatenate((self.tail_err, err))[-self.tail_rows:]


class Progress:
    """A status line on standard error, only when it is a terminal: from a file,
    how much of it is read; from a pipe, how far the run is and the time left
    (cost_model.py's estimate, as the progress meter shows it)."""

    def __init__(self) -> None:
        self.meter = Meter(PROG, interval=PARSE_INTERVAL)
        self.total_bytes: int | None = None

    def update(self, done_bytes: int, rows: int) -> None:
        meter = self.meter
        if not self.total_bytes:
            meter.update(rows)
        elif meter.due():
            meter.show(f"{rows:,} rows read ({100 * done_bytes / self.total_bytes:5.1f} % "
                       f"of the file), {meter.elapsed():.0f} s")

    def message(self, text: str) -> None:
        self.meter.show(text)

    def done(self) -> None:
        self.meter.close()


def pieces(fd: int) -> Iterator[bytes]:
    """The descriptor's bytes, piece by piece: what a read gives (at most
    CHUNK), gathered up to CHUNK bytes or for PARSE_INTERVAL seconds, and no
    longer when no more comes in that time."""
    gathered, size, since = [], 0, time.monotonic()
    while True:
        waited = time.monotonic() - since
        if gathered and not tool_process.readable_within(fd, PARSE_INTERVAL - waited):
            yield b"".join(gathered)
            gathered, size, since = [], 0, time.monotonic()
        data = tool_process.read_some(fd, CHUNK)
        if data:
            gathered.append(data)
            size += len(data)
        if gathered and (not data or size >= CHUNK or time.monotonic() - since >= PARSE_INTERVAL):
            yield b"".join(gathered)
            gathered, size, since = [], 0, time.monotonic()
        if not data:
            return


def read_rows(fd: int, bins: Bins, summary: Summary, progress: Progress) -> int:
    """Parses the whole input into bins and summary; returns the bytes of an
    incomplete last line."""
    parser = RowParser()
    done = 0
    for data in pieces(fd):
        done += len(data)
        s, err = parser.feed(data)
        bins.add(s, err)
        summary.add(s, err)
        progress.update(done, summary.rows)
    return parser.finish()


def sci(value: float, places: int = 1) -> str:
    """10^k notation for the picture: 6.7×10⁷."""
    mantissa, exponent = f"{value:.{places}e}".split("e")
    return f"{mantissa}×10$^{{{int(exponent)}}}$"


def rows(n: int) -> str:
    return f"{n:,} row" if n == 1 else f"{n:,} rows"


def power_of_ten_below(value: float) -> float:
    return 10.0 ** np.floor(np.log10(abs(value))) if value else 1.0


def draw(path: Path, fmt: str, bins: Bins, summary: Summary) -> None:
    """Draws the picture and writes it to path in the format fmt."""
    matplotlib.use("Agg")
    from matplotlib import pyplot as plt

    plt.rcParams.update({"font.size": 13, "axes.titlesize": 14, "legend.fontsize": 12,
                         "svg.hashsalt": "elimit"})
    fig = plt.figure(figsize=(11.5, 12.5), dpi=130)
    try:
        grid = fig.add_gridspec(2, 1, height_ratios=[2.3, 1], hspace=0.62,
                                left=0.1, right=0.97, top=0.95, bottom=0.2)
        draw_whole_run(fig.add_subplot(grid[0]), bins, summary)
        draw_last_rows(fig.add_subplot(grid[1]), summary)
        fig.text(0.1, 0.012, caption(bins, summary), wrap=True, ha="left", va="bottom",
                 fontsize=11.5, linespacing=1.35)
        save(fig, path, fmt)
    finally:
        plt.close(fig)


LINEAR_WITHIN = 1e-14  # the upper panel's vertical axis is linear within this


def draw_whole_run(ax: Axes, bins: Bins, summary: Summary) -> None:
    """The upper panel: the band of each bin over the two reference curves."""
    centre, low, high, count = bins.filled()
    s_lo, s_hi = summary.s_first, summary.s_last
    if s_hi == s_lo:
        s_lo, s_hi = s_lo / 1.5, s_hi * 1.5
    ax.set_xscale("log")
    ax.set_yscale("symlog", linthresh=LINEAR_WITHIN, linscale=0.6)
    ax.fill_between(centre, low, high, color="#4c72b0", alpha=0.35, linewidth=0,
                    label="elimit's rows: least to greatest error in each bin of s")
    few = count.size < 100  # a short input: mark each bin, or a lone row would not show
    for edge in (low, high):
        ax.plot(centre, edge, color="#2a4d8f", linewidth=0.9, marker="." if few else None)
    draw_reference_curves(ax, s_lo, s_hi, summary.crossing_s)
    top = max(np.max(np.abs(np.concatenate((low, high)))), s_hi * ROUNDING, 0.5 / s_lo)
    limit = 10.0 ** np.ceil(np.log10(top) + 0.3)
    ax.set_ylim(-limit, limit)
    ax.set_xlim(s_lo, s_hi)
    error_axis_ticks(ax, limit)
    ax.axhline(0.0, color="0.55", linewidth=0.8)
    ax.grid(True, which="major", color="0.88", linewidth=0.7)
    ax.set_xlabel("step count s")
    ax.set_ylabel("relative error (e$_{row}$ − e) / e")
    ax.set_title("elimit: (1 + 1/s)$^s$ in binary64 approaches e, then drifts away",
                 fontsize=15, pad=10)
    ax.legend(loc="upper center", bbox_to_anchor=(0.5, -0.11), ncol=2, framealpha=1,
              fontsize=11.5, columnspacing=1.2, handlelength=2.4)


def draw_reference_curves(ax: Axes, s_lo: float, s_hi: float, crossing_s: int | None) -> None:
    """The truncation error, the factor's rounding magnified, where they cross,
    and the first row where rounding reaches truncation."""
    s_ref = np.geomspace(s_lo, s_hi, 400)
    ax.plot(s_ref, -0.5 / s_ref, color="black", linestyle="--", linewidth=1.6,
            label="truncation error −1/(2s)")
    ax.plot(s_ref, s_ref * ROUNDING, color="#c44e52", linestyle=":", linewidth=2.2,
            label="factor's rounding, magnified: ±s·2$^{−53}$")
    ax.plot(s_ref, -s_ref * ROUNDING, color="#c44e52", linestyle=":", linewidth=2.2)
    crossing = 2.0 ** 26  # where 1/(2s) = s * 2^-53
    if s_lo <= crossing <= s_hi:
        ax.axvline(crossing, color="0.4", linewidth=1, linestyle="-.",
                   label=f"the curves cross: s = 2$^{{26}}$ ≈ {sci(crossing)}")
    if crossing_s is not None:
        ax.plot([crossing_s], [truncation_error(crossing_s)], marker="o",
                markersize=10, markerfacecolor="none", markeredgecolor="#dd8452",
                markeredgewidth=2.2, linestyle="none",
                label=f"first row where rounding reaches truncation: s = {sci(crossing_s, 2)}")


def error_axis_ticks(ax: Axes, limit: float) -> None:
    """Every decade marked, every second one labelled, 0 in the middle."""
    from matplotlib.ticker import FixedLocator, NullFormatter

    decades = 10.0 ** np.arange(np.log10(LINEAR_WITHIN), np.log10(limit) + 0.5)
    labelled = decades[(np.round(np.log10(decades)) - np.log10(limit)) % 2 == 0][1:]
    ax.yaxis.set_major_locator(FixedLocator(np.concatenate((-labelled[::-1], [0.0], labelled))))
    ax.yaxis.set_minor_locator(FixedLocator(np.concatenate((-decades, decades))))
    ax.yaxis.set_minor_formatter(NullFormatter())


def draw_last_rows(tail: Axes, summary: Summary) -> None:
    """The lower panel: the last rows one by one, the sawtooth of the factor's rounding."""
    ts, terr = summary.tail_s.astype(np.float64), summary.tail_err
    x_unit = power_of_ten_below(ts[-1])
    y_unit = power_of_ten_below(max(np.max(np.abs(terr)), ts[-1] * ROUNDING))
    many = ts.size > 2000
    tail.plot(ts / x_unit, terr / y_unit, color="#2a4d8f", linewidth=0.9,
              marker=None if many else ".", markersize=4)
    tail.plot(ts / x_unit, ts * ROUNDING / y_unit, color="#c44e52", linestyle=":",
              linewidth=2.2)
    tail.plot(ts / x_unit, -ts * ROUNDING / y_unit, color="#c44e52", linestyle=":", linewidth=2.2)
    if ts[-1] > ts[0]:
        tail.set_xlim(ts[0] / x_unit, ts[-1] / x_unit)
    tail.ticklabel_format(axis="x", useOffset=False)
    tail.set_xlabel(f"step count s / 10$^{{{int(round(np.log10(x_unit)))}}}$")
    tail.set_ylabel(f"relative error / 10$^{{{int(round(np.log10(y_unit)))}}}$")
    tail.set_title(f"The last {rows(ts.size)} read, one by one (dotted: ±s·2$^{{−53}}$)",
                   fontsize=14)
    tail.grid(True, color="0.88", linewidth=0.7)


def caption(bins: Bins, summary: Summary) -> str:
    last_value = E_VALUE * (1.0 + summary.tail_err[-1])
    return (
        f"{rows(summary.rows)} read, s = {summary.s_first:,} to {summary.s_last:,}, in log-spaced "
        f"bins of s ({np.count_nonzero(bins.count):,} of {bins.count.size:,} hold rows). Each row "
        "multiplies 1 by the factor 1 + 1/s, "
        "stored as binary64, s times. Exact arithmetic would leave the error −1/(2s) (dashed), which "
        "shrinks as s grows. But the stored factor is 1 + 1/s only to within 2$^{−53}$, and s "
        "multiplications magnify that s-fold (dotted): where the two meet, rounding takes over and the "
        f"values drift away from e, to {last_value:.5f}… in the last row read. The row closest to e is "
        f"s = {summary.best_s:,} (relative error {summary.best_err:.1e}). The upper panel's vertical axis "
        "is logarithmic in both directions and linear within ±10$^{−14}$. Lower panel: at large s the stored factor "
        "changes by less than one binary64 step from row to row, so its rounding error sweeps across "
        "±2$^{−53}$ between steps and the error repeats as a sawtooth.")


def save(fig: Figure, path: Path, fmt: str) -> None:
    """Writes the picture through a temporary file beside it, so that no way
    out, a failed write or a signal included, leaves part of a picture."""
    temporary = path.with_name(f".{path.name}.{os.getpid()}.tmp")

    def remove_temporary() -> None:
        temporary.unlink(missing_ok=True)

    tool_process.on_the_way_out(remove_temporary)
    try:
        fig.savefig(temporary, format=fmt, metadata=picture_metadata(fmt))
        os.replace(temporary, path)
    except OSError as error:
        fail_to(f"write {path}", error)
    tool_process.off_the_way_out(remove_temporary)


def picture_metadata(fmt: str) -> dict | None:
    """No creation date: the same rows give the same picture."""
    if fmt in ("svg", "svgz"):
        return {"Date": None}
    if fmt in ("pdf",):
        return {"CreationDate": None}
    return None


def supported_formats() -> dict[str, str]:
    from matplotlib.backends.backend_agg import FigureCanvasAgg
    from matplotlib.figure import Figure
    return FigureCanvasAgg(Figure()).get_supported_filetypes()


def picture(name: str) -> tuple[Path, str]:
    """-o's value: the picture's path and the format its name gives."""
    fmt = Path(name).suffix.lower().lstrip(".")
    formats = supported_formats()
    if fmt not in formats:
        raise argparse.ArgumentTypeError(
            f"cannot tell a picture format from the name {name!r}; "
            f"end it in one of: {', '.join('.' + name for name in sorted(formats))}")
    return Path(name), fmt


def at_least_one(text: str) -> int:
    """A count of 1 or more."""
    try:
        value = int(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a whole number: {text!r}") from None
    if value < 1:
        raise argparse.ArgumentTypeError(f"must be at least 1, not {value}")
    return value


def parse_arguments() -> argparse.Namespace:
    parser = tool_process.argument_parser(
        prog=PROG,
        description="Draw how elimit's approximations (1 + 1/s)^s approach e and drift away "
                    "again, from elimit's output (a file, or standard input). It checks every "
                    "line to be the line of elimit's output its position says, every byte but "
                    "the 20 digits of e (any digits); a whole run's output must also have the "
                    "SHA-256 of elimit's, which checks those digits too. Input that fails is "
                    "refused with one line and status 1, and no picture is drawn.",
        epilog="examples: elimit | elimit-plot -o convergence.png; "
               "elimit-plot -o convergence.svg elimit-output.txt")
    parser.add_argument("input", nargs="?", default="-",
                        help="elimit's output; '-' or none reads standard input")
    parser.add_argument("-o", "--output", required=True, metavar="PICTURE", type=picture,
                        help="the picture to write; its format follows the name (.png, .svg, .pdf, ...)")
    parser.add_argument("--bins", type=at_least_one, default=1000,
                        help="log-spaced bins of s over the whole run (default 1000)")
    parser.add_argument("--last-rows", type=at_least_one, default=100_000, metavar="ROWS",
                        help="rows drawn one by one in the lower panel (default 100000)")
    return parser.parse_args()


def open_input(path: str) -> tuple[int, str, int | None]:
    """The descriptor to read, its name for messages, and its size if it is a file."""
    if path == "-":
        fd, name = 0, "standard input"
        try:
            os.fstat(fd)
        except OSError:
            fail("standard input is closed")
        if os.isatty(fd):
            fail("standard input is a terminal: give elimit's output as a file or through a pipe")
    else:
        try:
            fd = os.open(path, os.O_RDONLY)
        except OSError as error:
            fail_to(f"read {path}", error)
        name = path
    info = os.fstat(fd)
    return fd, name, info.st_size if stat.S_ISREG(info.st_mode) else None


def collect(args: argparse.Namespace, progress: Progress) -> tuple[Bins, Summary, int]:
    """The rows of the input in bins and a summary, and the bytes of an
    incomplete last line."""
    fd, name, progress.total_bytes = open_input(args.input)
    bins = Bins(bin_edges(args.bins))
    summary = Summary(args.last_rows)
    try:
        left = read_rows(fd, bins, summary, progress)
    except InputError as error:
        fail(f"{name}: {error}")
    except OSError as error:
        fail_to(f"read {name}", error)
    if summary.rows == 0:
        fail(f"{name}: no complete row line of elimit's output (empty, or the banner alone)")
    return bins, summary, left


def report(args: argparse.Namespace, summary: Summary, left: int) -> None:
    path, _ = args.output
    if left:
        print(f"{PROG}: ignored an incomplete last line ({left} bytes), as an interrupted run "
              "leaves it", file=sys.stderr)
    lines = [f"{rows(summary.rows)}, s = {summary.s_first} to {summary.s_last}"]
    if summary.crossing_s is not None:
        lines.append(f"rounding reaches the truncation error first at s = {summary.crossing_s} "
                     f"(the curves cross at s = 2^26 = {2**26})")
    else:
        lines.append("rounding stays below the truncation error in every row read")
    lines.append(f"closest to e: s = {summary.best_s}, relative error {summary.best_err:.3e}")
    lines.append(f"wrote {path}")
    if sys.stdout is None:
        fail("standard output is closed")
    try:
        sys.stdout.write("".join(line + "\n" for line in lines))
    except OSError as error:
        sys.stdout = None  # the picture is written; only the summary is lost
        fail_to("write standard output", error)


def main() -> int:
    args = parse_arguments()
    if sys.stdout is None:  # checked first: the summary goes there, after the drawing
        fail("standard output is closed")
    path, fmt = args.output
    progress = Progress()
    bins, summary, left = collect(args, progress)
    progress.message(f"{summary.rows:,} rows read; drawing {path}")
    draw(path, fmt, bins, summary)
    progress.done()
    report(args, summary, left)
    return 0
