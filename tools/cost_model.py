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

The time per zone is not the same across the run either, and how it changes
depends on the walk kernel: the scalar walk's rises some 2.5-fold between
rows 100 and 1,000, the vector walks' stay within a third. A Profile gives,
for one pair of kernels, the relative time per zone in each band of rows
between BAND_EDGES and the rest of the run against its stepped rows
(kernel_profiles.py, refitted from logged runs by fit_profiles.py). The
estimate weighs the zones by the profile: the pace it measures is then that
of a weighted zone, and the weighted zones left are what it scales. Without
a profile (kernels the meter does not know) every zone weighs the same: the
calibration from the run alone.

It needs nothing beyond Python's standard library.
"""

from __future__ import annotations

import math
from bisect import bisect_left, bisect_right
from typing import NamedTuple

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


# The bands of rows of a profile: from the last stepped row, each band ends
# where the row number has grown by a factor of sqrt(2), the last at the run's
# end. Narrow enough to follow the scalar walk's rise; wide enough that a
# logged run has tens of points in each of the first.
def band_edges() -> tuple[int, ...]:
    edges = [STEPPED_ROWS]
    while edges[-1] * math.sqrt(2) < FULL_RUN_ROWS:
        edges.append(round(STEPPED_ROWS * math.sqrt(2) ** len(edges)))
    return tuple(edges) + (FULL_RUN_ROWS,)


BAND_EDGES = band_edges()
BANDS = len(BAND_EDGES) - 1


# The counts of stepped rows at which a profile gives the share of the
# stepped rows' time gone.
STEP_EDGES = tuple(range(5, STEPPED_ROWS, 5))


class Profile(NamedTuple):
    """How one pair of kernels spends its time across the rows."""
    name: str  # as the meter says it: "avx512 walk, ifma steps"
    zone_costs: tuple[float, ...]  # relative time per zone in each band of BAND_EDGES
    stepped_to_rest: float  # the rows by zones' time (printing aside) over the stepped rows'
    # The share of the stepped rows' time gone when each count of STEP_EDGES
    # came: the stepped tasks hand their rows over in bursts, whose times
    # follow the step kernel more than the multiplications do.
    stepped_shares: tuple[float, ...]


# No profile: every zone weighs the same, the stepped rows' time goes with
# their multiplications, and the stepped rows' figure is the one that errs
# least across the kernels measured.
CALIBRATION_ALONE = Profile("", (1.0,) * BANDS, STEPPED_TO_REST,
                            tuple(stepped_work(rows) / stepped_work(STEPPED_ROWS) for rows in STEP_EDGES))


def stepped_share(profile: Profile, rows: int) -> float:
    """The share of the stepped rows' time gone at `rows` rows, between the
    profile's counts in proportion to the rows."""
    if rows >= STEPPED_ROWS:
        return 1.0
    if not profile.name:  # the multiplications' share, exactly
        return stepped_work(rows) / stepped_work(STEPPED_ROWS)
    edges = (0,) + STEP_EDGES + (STEPPED_ROWS,)
    shares = (0.0,) + profile.stepped_shares + (1.0,)
    at = bisect_right(edges, rows) - 1
    return shares[at] + (shares[at + 1] - shares[at]) * (rows - edges[at]) / (edges[at + 1] - edges[at])


def profile_for(walk: str, step: str) -> Profile | None:
    """The profile fitted for these kernels, if any."""
    import kernel_profiles
    fitted = kernel_profiles.PROFILES.get((walk, step))
    if fitted is None:
        return None
    to_rest, costs, shares = fitted
    return Profile(f"{walk} walk, {step} steps", tuple(costs), to_rest, tuple(shares))


# A --log file's header names the run's kernels, for --check and the refit.
LOG_KERNELS = "# kernels: walk "


def log_header_kernels(kernels: tuple[str, str] | None) -> str:
    if kernels is None:
        return "# kernels: unknown\n"
    return f"{LOG_KERNELS}{kernels[0]}, step {kernels[1]}\n"


def kernels_in_log_header(line: str) -> tuple[str, str] | None:
    """The (walk, step) kernels a header line of a --log file names, if it does."""
    if not line.startswith(LOG_KERNELS):
        return None
    walk, sep, step = line[len(LOG_KERNELS):].strip().partition(", step ")
    return (walk, step) if sep and walk and step and " " not in walk + step else None


class WeightedZones:
    """The zones of the rows by zones, each weighted by its band's cost."""

    def __init__(self, costs: tuple[float, ...]) -> None:
        if len(costs) != BANDS or any(not cost >= 0 for cost in costs):
            raise ValueError(f"a profile needs {BANDS} costs of 0 or more")
        self.costs = costs
        self.before = [0.0]  # the weighted zones of the bands before each edge
        for band, cost in enumerate(costs):
            self.before.append(self.before[-1] + cost * (zone_work(BAND_EDGES[band + 1])
                                                         - zone_work(BAND_EDGES[band])))
        self.total = self.before[-1]

    def to(self, rows: int) -> float:
        """The weighted zones among rows 1 to `rows`."""
        if rows <= STEPPED_ROWS:
            return 0.0
        if rows >= FULL_RUN_ROWS:
            return self.total
        band = bisect_right(BAND_EDGES, rows) - 1
        return self.before[band] + self.costs[band] * (zone_work(rows) - zone_work(BAND_EDGES[band]))


def stepped_end_between(before: tuple[float, int], after: tuple[float, int]) -> float:
    """When the last stepped row came, from the (seconds, rows) before it and
    at or after it: in proportion to the rows between. Rows come in bursts,
    the last stepped ones with the first rows by zones, which take longer
    than all of them together on some kernels: the first count past the
    stepped rows can come much later than they did. The refit takes the same
    point as the meter, so the two agree on what the stepped rows took."""
    (t0, r0), (t1, r1) = before, after
    return t1 if r1 <= r0 else t0 + (t1 - t0) * (STEPPED_ROWS - r0) / (r1 - r0)


class Estimate:
    """The time left of a run, from the rows it has printed so far and when.

    add() takes each count of rows as it comes, with the seconds since the
    run began; time_left() then says how many seconds the rest will take,
    at the paces those rows have shown."""

    def __init__(self, profile: Profile = CALIBRATION_ALONE) -> None:
        self.profile = profile
        self.zones = WeightedZones(profile.zone_costs)
        self.times: list[float] = []
        self.rows: list[int] = []
        self.stepped_end: float | None = None  # when the last stepped row came

    def add(self, elapsed: float, rows: int) -> None:
        if rows <= 0 or self.rows and rows <= self.rows[-1]:
            return
        if self.stepped_end is None and rows >= STEPPED_ROWS:
            before = (self.times[-1], self.rows[-1]) if self.rows else (0.0, 0)
            self.stepped_end = stepped_end_between(before, (elapsed, rows))
        self.times.append(elapsed)
        self.rows.append(rows)

    def time_left(self) -> float | None:
        """Seconds left of the run; None before its first row."""
        if not self.rows:
            return None
        elapsed, rows = self.times[-1], self.rows[-1]
        if rows >= FULL_RUN_ROWS:
            return 0.0
        to_rest = self.profile.stepped_to_rest
        if self.stepped_end is None:  # the stepped rows' pace alone
            # The first burst can come before the profile gives it any
            # share of the time: then by the multiplications' share.
            share = max(stepped_share(self.profile, rows), stepped_work(rows) / ALL_STEPS)
            stepped = elapsed / share
            return stepped - elapsed + to_rest * stepped + printing_time(rows)
        # The rows by zones since the window began: their time, less what
        # printing their rows took, per weighted zone.
        start = bisect_left(self.times, max(self.stepped_end, elapsed * (1 - PACE_WINDOW)))
        since, rows_then = self.times[start], self.rows[start]
        zones = self.zones.to(rows) - self.zones.to(rows_then)
        walked = elapsed - since - (printing_time(rows_then) - printing_time(rows))
        zones_left = self.zones.total - self.zones.to(rows)
        # The rest at the stepped rows' pace: the one figure to go by until
        # the rows by zones have shown theirs.
        by_steps = to_rest * self.stepped_end * zones_left / self.zones.total
        if zones <= 0 or walked <= 0:  # no row by zones in the window yet
            return by_steps + printing_time(rows)
        # The two blended, the zones' pace weighing as much more as the rows
        # by zones have taken longer than the stepped rows: early on, rows
        # computed side by side across the last stepped row's hand-over blur
        # where the one pace ends and the other begins, and the errors of the
        # two lean opposite ways.
        # Without a profile the stepped rows' figure is a guess: the zones'
        # pace alone.
        seen = elapsed - self.stepped_end
        weight = seen / (seen + self.stepped_end) if self.profile.name else 1.0
        by_zones = walked / zones * zones_left
        return weight * by_zones + (1 - weight) * by_steps + printing_time(rows)

    def share_done(self) -> float:
        """The share of the run's time gone, 0 to 1; 0 before the first row."""
        left = self.time_left()
        if left is None:
            return 0.0
        elapsed = self.times[-1]
        return elapsed / (elapsed + left) if elapsed + left > 0 else 1.0
