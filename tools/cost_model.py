"""The cost of an elimit run's rows: how much of its work the first rows are,
and from the time so far, how long the rest will take.

A run's time is not in its bytes: the first 0.1 % of the rows take most of
it. The engine computes a row in one of three ways, and each has its own
cost:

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

It needs nothing beyond Python's standard library.
"""

from __future__ import annotations

import math
from collections.abc import Sequence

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

# Fitted with elimit_progress.py --fit all.log two.log to two runs of the
# engine with the lanes' walk and the writer thread (rows 1 to 93 stepped,
# every other row from 1 by the walk) on the development machine (15 cores
# of an AMD EPYC, otherwise idle): all.log on all 15 CPUs (3.5 s), two.log
# on two, taskset -c 0,1 (18.8 s). The fit takes the costs whose estimate of
# the time left comes closest to the truth at every point of both runs, so
# they are costs as the printed rows show them: the rows just after the
# stepped ones cost little because they are done while the last stepped rows
# are, long before they are printed.
# Nanoseconds of the 15-CPU run's wall time: per multiplication of a stepped
# row; per zone of a row by zones, for s up to the bound of its band (the zone
# walk's speed varies with s); and, as a time of its own on any number of
# CPUs, per continuation row.
STEP_COST = 0.1054
ZONE_COSTS = (
    (2e8, 0.01221),
    (5e8, 0.03548),
    (1e9, 0.03013),
    (2e9, 0.03229),
    (5e9, 0.03536),
    (1e10, 0.03491),
    (2e10, 0.03043),
    (5e10, 0.04603),
    (1e11, 0.03697),
    (math.inf, 0.1502),
)
CONTINUATION_COST = 150.4

Weights = Sequence[float]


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


def zone_bands() -> list[tuple[float, float]]:
    """Per band of ZONE_COSTS, its range of x: rows by zones only, so from the
    first row after the stepped ones. Integer x, so the bounds lie halfway."""
    bands, low = [], STEPPED_ROWS + 1.5
    for bound, _ in ZONE_COSTS:
        high = max(low, bound / 1e6 + 0.5)
        bands.append((low, high))
        low = high
    return bands


BANDS = zone_bands()


def work_parts(rows: int) -> list[float]:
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


FULL_RUN_PARTS = work_parts(FULL_RUN_ROWS)


def costs() -> list[float]:
    """The cost of each of work_parts' parts."""
    return [STEP_COST] + [cost for _, cost in ZONE_COSTS] + [CONTINUATION_COST]


def split_cost(rows: int, weights: Weights | None = None) -> tuple[float, float]:
    """The cost of rows 1 to `rows`: that of the stepped rows and rows by
    zones, and that of the continuation rows."""
    return cost_of(work_parts(rows), weights)


def cost_of(parts: Sequence[float], weights: Weights | None = None) -> tuple[float, float]:
    """split_cost of the rows whose work_parts are parts."""
    weights = costs() if weights is None else weights
    spread = sum(w * p for w, p in zip(weights[:-1], parts[:-1]))
    return spread, weights[-1] * parts[-1]


def work_share(rows: int, weights: Weights | None = None) -> float:
    """The share of the run's work done with rows 1 to `rows`: 0 to 1."""
    done = sum(split_cost(min(rows, FULL_RUN_ROWS), weights))
    return done / sum(cost_of(FULL_RUN_PARTS, weights))


def time_left(elapsed: float, rows: int, weights: Weights | None = None) -> float | None:
    """Seconds left of the run, from the time so far and the rows done; None
    before the first row. The continuation rows take their fixed time; the
    rest goes at the pace the run has shown so far."""
    if rows <= 0:
        return None
    return left_after(elapsed, work_parts(min(rows, FULL_RUN_ROWS)), weights)


def left_after(elapsed: float, parts: Sequence[float], weights: Weights | None = None) -> float:
    """time_left once the rows whose work_parts are parts are done."""
    spread_done, tail_done = cost_of(parts, weights)
    spread_all, tail_all = cost_of(FULL_RUN_PARTS, weights)
    pace = max(elapsed - tail_done * 1e-9, 0.0) / spread_done
    return pace * (spread_all - spread_done) + (tail_all - tail_done) * 1e-9
