"""The cost of an elimit run's rows, and from the rows seen so far and their
times, how long the rest will take.

A run's time is not in its bytes: the first 0.1 % of the rows take most of
it. The engine computes a row in one of three ways:

- stepped rows (s up to 9.4 * 10^7, rows 1 to 93): one multiplication at a
  time, so a cost in proportion to s;
- rows by zones (from there to the end, each row whose factor differs from the
  row before's): the product is walked zone by zone, and a row from 1 crosses
  about (e/2) * 2^52 / s, some 6 * 10^15 / s, zones;
- continuation rows (rows whose factor equals the row before's, from
  s = 6.7 * 10^10 on): the row before's product continued by 1,000,000
  multiplications, a zone or less, next to nothing.

What a stepped row and a zone cost depends on the kernels the CPU runs and
on how many CPUs the run has: the ratio of the two differs by a factor of
two and more from one kernel to another. So the estimate takes its paces
from the run itself (Estimate): the time per zone from the rows by zones of
the latest three quarters of the time so far and, while only stepped rows
have come, the rest as STEPPED_TO_REST times what the stepped rows take.
Every row after the stepped ones also costs the one thread that prints the
rows in order a fixed time, ROW_TIME, which sets the pace of the last rows
on any number of CPUs.

It needs nothing beyond Python's standard library.
"""

from __future__ import annotations

import math
from bisect import bisect_left

from elimit_output import FULL_RUN_ROWS

# Row n has s = x * 10^6 with x = n + 1; its factor is 1 + d * 2^-52, with d
# within one of 2^52 / s = A / x.
A = 2 ** 52 / 1e6
# The engine steps a row whose d exceeds 47,453,132, where zones are too
# narrow for the zone walk: rows 1 to 93. (tests/stepping_bound.cpp prints
# the engine's own bound, and the tools' tests compare the two.)
STEPPING_ABOVE = 47_453_132
STEPPED_ROWS = int(A / STEPPING_ABOVE) - 1
# A row from 1 crosses d zones in [1, 2), where the increment of a step grows
# from d to 2d, and (e/2 - 1) d more in [2, e).
ZONES_PER_D = math.e / 2
# From x = sqrt(A) on (s = 6.7 * 10^10, row 67,108), d falls by A / x^2 < 1
# from row to row: that share of the rows starts a new factor and is computed
# from 1, the rest continue the row before.
GROUPS_FROM = math.sqrt(A)

# While only stepped rows have come, the rest of the run is taken to last
# this many times what the stepped rows take: the one figure the run cannot
# show before its first row by zones. Quiet runs on two CPUs of the machine
# of doc/figures.md gave 7.5 (avx2 kernels), 14 (avx512 and ifma) and 16
# (scalar); the runs whose stepped rows last past a tenth of the run's time
# are those of the avx2 kernels, and a faster walk makes the figure smaller.
STEPPED_TO_REST = 6.5
# Seconds per row after the stepped ones that the printing thread takes,
# whatever the CPUs: in the same runs the last 7,000,000 rows, continuation
# rows almost all, took 160-180 ns each with every kernel.
ROW_TIME = 160e-9
# The pace of the rows by zones is that of the latest part of the time so far.
PACE_WINDOW = 0.75


def zones_to(x: float) -> float:
    """Zones of the rows by zones computed from 1, from x = 0 to x (a continuous count)."""
    if x <= GROUPS_FROM:
        return ZONES_PER_D * A * math.log(x)
    # Beyond, only a share A / x^2 of the rows is computed from 1.
    return ZONES_PER_D * A * (math.log(GROUPS_FROM)
                              + A / 2 * (1 / GROUPS_FROM ** 2 - 1 / x ** 2))


def continuations_to(x: float) -> float:
    """Continuation rows up to x (a continuous count)."""
    if x <= GROUPS_FROM:
        return 0.0
    return (x - GROUPS_FROM) - A * (1 / GROUPS_FROM - 1 / x)


def stepped_work(rows: int) -> float:
    """The multiplications of the stepped rows among rows 1 to `rows`: the
    sum of s = (n + 1) * 10^6."""
    stepped = min(rows, STEPPED_ROWS)
    return 1e6 * ((stepped + 1) * (stepped + 2) / 2 - 1)


def zone_work(rows: int) -> float:
    """The zones of the rows by zones among rows 1 to `rows` (rows 1 to n
    are the x from 1.5 to n + 1.5)."""
    if rows <= STEPPED_ROWS:
        return 0.0
    return zones_to(min(rows, FULL_RUN_ROWS) + 1.5) - zones_to(STEPPED_ROWS + 1.5)


ALL_STEPS = stepped_work(FULL_RUN_ROWS)
ALL_ZONES = zone_work(FULL_RUN_ROWS)


def printing_time(rows: int) -> float:
    """ROW_TIME for each row after the stepped ones still to come after rows 1 to `rows`."""
    return ROW_TIME * (FULL_RUN_ROWS - max(min(rows, FULL_RUN_ROWS), STEPPED_ROWS))


class Estimate:
    """The time left of a run, from the rows it has printed so far and when.

    add() takes each count of rows as it comes, with the seconds since the
    run began; time_left() then says how many seconds the rest will take,
    at the paces those rows have shown."""

    def __init__(self) -> None:
        self.times: list[float] = []
        self.rows: list[int] = []
        self.stepped_end: float | None = None  # when the last stepped row came

    def add(self, elapsed: float, rows: int) -> None:
        if rows <= 0 or self.rows and rows <= self.rows[-1]:
            return
        self.times.append(elapsed)
        self.rows.append(rows)
        if self.stepped_end is None and rows >= STEPPED_ROWS:
            self.stepped_end = elapsed

    def time_left(self) -> float | None:
        """Seconds left of the run; None before its first row."""
        if not self.rows:
            return None
        elapsed, rows = self.times[-1], self.rows[-1]
        if rows >= FULL_RUN_ROWS:
            return 0.0
        if self.stepped_end is None:  # the stepped rows' pace alone
            stepped = elapsed / stepped_work(rows) * ALL_STEPS
            return stepped - elapsed + STEPPED_TO_REST * stepped + printing_time(rows)
        # The rows by zones since the window began: their time, less what
        # printing their rows took, per zone.
        start = bisect_left(self.times, max(self.stepped_end, elapsed * (1 - PACE_WINDOW)))
        since, rows_then = self.times[start], self.rows[start]
        zones = zone_work(rows) - zone_work(rows_then)
        walked = elapsed - since - (printing_time(rows_then) - printing_time(rows))
        zones_left = ALL_ZONES - zone_work(rows)
        if zones <= 0 or walked <= 0:  # no row by zones in the window yet
            rest = STEPPED_TO_REST * self.stepped_end * zones_left / ALL_ZONES
            return rest + printing_time(rows)
        return walked / zones * zones_left + printing_time(rows)

    def share_done(self) -> float:
        """The share of the run's time gone, 0 to 1; 0 before the first row."""
        left = self.time_left()
        if left is None:
            return 0.0
        elapsed = self.times[-1]
        return elapsed / (elapsed + left) if elapsed + left > 0 else 1.0
