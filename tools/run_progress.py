"""What the tools know of an elimit run: the bytes of its output, the cost of its
rows, and a progress line for a terminal.

Imported by elimit_progress.py and plot_convergence.py; it needs nothing beyond
Python's standard library.

The cost model. A run's time is not in its bytes: the first 0.1 % of the rows
take most of it. The engine computes a row in one of three ways, and each has
its own cost:

- stepped rows (s up to 9.4 * 10^7, rows 1 to 93): one multiplication at a
  time, so a cost in proportion to s;
- rows by zones (from there to the end, each row whose factor differs from the
  row before's): the product is walked zone by zone, and a row from 1 crosses
  about (e/2) * 2^52 / s, some 6 * 10^15 / s, zones;
- continuation rows (rows whose factor equals the row before's, from
  s = 6.7 * 10^10 on): the row before's product continued by 1,000,000
  multiplications, a zone or less, next to nothing.

Rows by zones and stepped rows keep every CPU busy, so their wall time falls
with the CPUs; the continuation rows come so fast that the one thread which
prints them in order sets their pace. So the estimate of the time left takes
the pace of the first two from the run itself (the time so far per unit of
their work done so far) and gives the continuation rows a fixed time each.

The constants are fitted to runs of the engine: elimit_progress.py --log FILE
records one, elimit_progress.py --fit FILE... prints the constants to paste
here (see that tool's help).
"""

import math
import os
import sys
import time

FULL_RUN_ROWS = 10_000_000
S_FIRST = 2_000_000
S_LAST = 10_000_001_000_000

# The program's own bytes: Shift_JIS text, CR LF line ends.
BANNER = ("対数eの近似値\r\n"
          "e=lim[s→∞]　(1+1/s)^sで求める\r\n"
          "但し、正確に求めるには数時間かかる\r\n"
          "\r\n").encode("cp932")
BANNER_LINES = 4
# A row line is HEAD, the digits of s, MIDDLE, 20 digits of e's fraction, END:
# "s=2000000.000000の時　e=2.71828114926894093300" CR LF.
HEAD = b"s="
MIDDLE = ".000000の時　e=2.".encode("cp932")
E_PLACES = 20
END = b"\r\n"
FIXED = len(HEAD) + len(MIDDLE) + E_PLACES + len(END)
MAX_S_DIGITS = 16  # every s of the run is an integer below 2^53


def step_count(row):
    """s of row n, counted from 1."""
    return (row + 1) * 1_000_000


def output_bytes(rows):
    """The length of the banner and the first `rows` row lines together."""
    total = len(BANNER)
    low, digits = 2, 1  # n + 1 of the first row, and its digits
    while low <= rows + 1:
        high = min(rows + 1, 10 ** digits - 1)
        # s = (n + 1) * 10^6 has 6 digits more than n + 1.
        total += (high - low + 1) * (FIXED + 6 + digits)
        low, digits = high + 1, digits + 1
    return total


def hint(text):
    """Why text that looks like elimit's output is not: converted encoding or line ends."""
    if "の時".encode("utf-8") in text or "対数".encode("utf-8") in text:
        return " (it is UTF-8 text; give the tool elimit's own Shift_JIS bytes)"
    lf_alone = (text.startswith(HEAD) and text.endswith(b"\n") and not text.endswith(END)
                or text.startswith(BANNER[:BANNER.index(END)] + b"\n"))
    if lf_alone:
        return " (its lines end in LF alone; elimit ends them in CR LF)"
    return ""


# --- The cost model -------------------------------------------------------

# Row n has s = x * 10^6 with x = n + 1; its factor is 1 + d * 2^-52, with d
# within one of 2^52 / s = A / x.
A = 2 ** 52 / 1e6
# The engine steps a row whose d exceeds 47,453,132, where zones are too
# narrow for the zone walk (chain_method in approximation/chain_method.cpp):
# rows 1 to 93.
STEPPING_ABOVE = 47_453_132
STEPPED_ROWS = int(A / STEPPING_ABOVE) - 1
# A row from 1 crosses d zones in [1, 2), where the increment of a step grows
# from d to 2d, and (e/2 - 1) d more in [2, e).
ZONES_PER_D = math.e / 2
# From x = sqrt(A) on (s = 6.7 * 10^10, row 67,108), d falls by A / x^2 < 1
# from row to row: that share of the rows starts a new factor and is computed
# from 1, the rest continue the row before.
GROUPS_FROM = math.sqrt(A)

# Fitted with elimit_progress.py --fit all.log two.log to two runs of the
# engine with the zone walk (rows 1 to 93 stepped, every other row from 1 by
# the walk) on the development machine (15 cores of an AMD EPYC, otherwise
# idle): all.log on all 15 CPUs (5.7 s), two.log on two, taskset -c 0,1
# (34.0 s).
# Nanoseconds of the 15-CPU run's wall time: per multiplication of a stepped
# row; per zone of a row by zones, for s up to the bound of its band (the zone
# walk's speed varies with s); and, as a time of its own on any number of
# CPUs, per continuation row.
STEP_COST = 0.07311
ZONE_COSTS = (
    (2e8, 0.04532),
    (5e8, 0.06131),
    (1e9, 0.06796),
    (2e9, 0.1288),
    (5e9, 0.1283),
    (1e10, 0.1017),
    (2e10, 0.1092),
    (5e10, 0.1077),
    (1e11, 0.105),
    (math.inf, 0.1497),
)
CONTINUATION_COST = 133.4


def zones_to(x):
    """Zones of the rows by zones computed from 1, from x = 0 to x (a continuous count)."""
    if x <= GROUPS_FROM:
        return ZONES_PER_D * A * math.log(x)
    # Beyond, only a share A / x^2 of the rows is computed from 1.
    return ZONES_PER_D * A * (math.log(GROUPS_FROM)
                              + A / 2 * (1 / GROUPS_FROM ** 2 - 1 / x ** 2))


def continuations_to(x):
    """Continuation rows up to x (a continuous count)."""
    if x <= GROUPS_FROM:
        return 0.0
    return (x - GROUPS_FROM) - A * (1 / GROUPS_FROM - 1 / x)


def zone_bands():
    """Per band of ZONE_COSTS, its range of x: rows by zones only, so from the
    first row after the stepped ones. Integer x, so the bounds lie halfway."""
    bands, low = [], STEPPED_ROWS + 1.5
    for bound, _ in ZONE_COSTS:
        high = max(low, bound / 1e6 + 0.5)
        bands.append((low, high))
        low = high
    return bands


BANDS = zone_bands()


def work_parts(rows):
    """The work of rows 1 to `rows`, part by part: the multiplications of the
    stepped rows, the zones of the rows by zones per band, and the number of
    continuation rows."""
    stepped = min(rows, STEPPED_ROWS)
    # Sum of s = (n + 1) * 10^6 over n = 1 .. stepped.
    parts = [1e6 * ((stepped + 1) * (stepped + 2) / 2 - 1)]
    x = rows + 1.5  # rows 1 to n are the x from 1.5 to n + 1.5
    for low, high in BANDS:
        parts.append(zones_to(min(x, high)) - zones_to(low) if x > low else 0.0)
    parts.append(continuations_to(x))
    return parts


def costs():
    """The cost of each of work_parts' parts."""
    return [STEP_COST] + [cost for _, cost in ZONE_COSTS] + [CONTINUATION_COST]


def split_cost(rows, weights=None):
    """The cost of rows 1 to `rows`: that of the stepped rows and rows by
    zones, and that of the continuation rows."""
    weights = costs() if weights is None else weights
    parts = work_parts(rows)
    spread = sum(w * p for w, p in zip(weights[:-1], parts[:-1]))
    return spread, weights[-1] * parts[-1]


def work_share(rows, weights=None):
    """The share of the run's work done with rows 1 to `rows`: 0 to 1."""
    done = sum(split_cost(min(rows, FULL_RUN_ROWS), weights))
    return done / sum(split_cost(FULL_RUN_ROWS, weights))


def time_left(elapsed, rows, weights=None):
    """Seconds left of the run, from the time so far and the rows done; None
    before the first row. The continuation rows take their fixed time; the
    rest goes at the pace the run has shown so far."""
    if rows <= 0:
        return None
    rows = min(rows, FULL_RUN_ROWS)
    spread_done, tail_done = split_cost(rows, weights)
    spread_all, tail_all = split_cost(FULL_RUN_ROWS, weights)
    pace = max(elapsed - tail_done * 1e-9, 0.0) / spread_done
    return pace * (spread_all - spread_done) + (tail_all - tail_done) * 1e-9


# --- The progress line ------------------------------------------------------

def clock(seconds):
    """1:05, or 1:02:05 from an hour on."""
    whole = int(seconds + 0.5)
    hours, rest = divmod(whole, 3600)
    minutes, secs = divmod(rest, 60)
    return f"{hours}:{minutes:02}:{secs:02}" if hours else f"{minutes}:{secs:02}"


def status(rows, elapsed):
    """The progress of a run whose first `rows` rows came in `elapsed` seconds."""
    text = (f"{rows:,} rows, {100 * work_share(rows):5.1f} % of the work, "
            f"{clock(elapsed)} elapsed")
    left = time_left(elapsed, rows)
    if left is not None and rows < FULL_RUN_ROWS:
        text += f", {clock(left)} left"
    return text


def is_terminal(stream):
    try:
        return stream is not None and os.isatty(stream.fileno())
    except (OSError, ValueError, AttributeError):
        return False


class Meter:
    """One line on a terminal, rewritten at most every `interval` seconds."""

    def __init__(self, prog, stream=None, interval=0.5):
        self.prog = prog
        self.stream = sys.stderr if stream is None else stream
        self.on = is_terminal(self.stream)
        self.started = time.monotonic()
        self.interval = interval
        self.shown = -math.inf

    def elapsed(self, now=None):
        return (time.monotonic() if now is None else now) - self.started

    def show(self, text):
        if self.on:
            self.stream.write(f"\r{self.prog}: {text}\x1b[K")
            self.stream.flush()

    def due(self, now=None):
        """Whether the line is on and was last written `interval` ago or longer;
        if so, it counts as written now."""
        now = time.monotonic() if now is None else now
        if not self.on or now - self.shown < self.interval:
            return False
        self.shown = now
        return True

    def update(self, rows, now=None):
        """The run's progress, if the line was last written long enough ago."""
        now = time.monotonic() if now is None else now
        if self.due(now):
            self.show(status(rows, now - self.started))

    def close(self, text=None):
        """Leaves the line with text (if any) and a line end, or clears it."""
        if not self.on:
            return
        if text is None:
            self.stream.write("\r\x1b[K")
        else:
            self.stream.write(f"\r{self.prog}: {text}\x1b[K\n")
        self.stream.flush()
