#!/usr/bin/python3 -S
"""Fit the progress meter's kernel profiles (kernel_profiles.py) from logged runs:

    elimit | elimit-progress --log run.log > /dev/null     (a few runs per kernel)
    tools/fit_profiles.py run*.log > tools/kernel_profiles.py

Each log names the kernels its run had (the meter writes them into its
header; --kernels WALK,STEP names them for logs that do not). Per log: the
time spent in each band of rows of cost_model.BAND_EDGES, less the printing
thread's ROW_TIME per row, over the band's zones, as a share of the run's
mean time per zone; the rows by zones' time over the stepped rows'; and the
share of the stepped rows' time gone at each count of cost_model.STEP_EDGES.
Per walk kernel, the median of its logs in each band; per step kernel, the
median of its logs at each count; per pair of kernels, the median of its
logs' ratios. A pair that --pair names and no log ran,
but whose walk and whose step kernel some logs ran, gets its ratio from
those: the median rows by zones' time of the walk kernel's runs over the
median stepped rows' time of the step kernel's. The one such pair elimit
takes is the avx512 walk with the avx2 steps, on a CPU with AVX-512 but
not its IFMA instructions: that is --pair's default. Every pair is fitted
from logs of the same machine and number of CPUs.

It needs nothing beyond Python's standard library.
"""

from __future__ import annotations

import argparse
import sys
from pathlib import Path
from statistics import median

import cost_model
from cost_model import BAND_EDGES, BANDS, STEPPED_ROWS, ROW_TIME, zone_work

PROG = "fit_profiles.py"


def fail(message: str) -> None:
    sys.stderr.write(f"{PROG}: {message}\n")
    raise SystemExit(1)


def read_log(path: Path) -> tuple[tuple[str, str] | None, list[tuple[float, int]]]:
    """The kernels a --log file names, if any, and its (seconds, rows)."""
    kernels, points = None, []
    try:
        with path.open(encoding="ascii") as log:
            for number, line in enumerate(log, start=1):
                if line.startswith("#"):
                    named = cost_model.kernels_in_log_header(line)
                    kernels = named if named is not None else kernels
                    continue
                fields = line.split()
                if not fields:
                    continue
                try:
                    points.append((float(fields[0]), int(fields[1])))
                except (ValueError, IndexError):
                    fail(f"{path}: line {number} is not a line of --log")
    except (OSError, UnicodeDecodeError) as error:
        fail(f"cannot read {path}: {error}")
    if not points or points[-1][1] != cost_model.FULL_RUN_ROWS:
        fail(f"{path}: not the log of a whole run")
    return kernels, points


def time_at(points: list[tuple[float, int]], rows: int) -> float:
    """When the run reached `rows` rows, between the log's points in proportion
    to the rows."""
    before = (0.0, 0)
    for point in points:
        if point[1] >= rows:
            (t0, r0), (t1, r1) = before, point
            return t1 if r1 == r0 else t0 + (t1 - t0) * (rows - r0) / (r1 - r0)
        before = point
    return points[-1][0]


def measure(points: list[tuple[float, int]]) -> tuple[list[float], float, float, list[float]]:
    """A run's relative time per zone in each band, its rows by zones' time
    (printing aside), its stepped rows' time and the share of it gone at each
    count of cost_model.STEP_EDGES."""
    times = [time_at(points, edge) for edge in BAND_EDGES]
    first = next(at for at, point in enumerate(points) if point[1] >= STEPPED_ROWS)
    times[0] = cost_model.stepped_end_between(points[first - 1] if first else (0.0, 0), points[first])
    walked = []
    for band in range(BANDS):
        rows = BAND_EDGES[band + 1] - BAND_EDGES[band]
        walked.append(max(0.0, times[band + 1] - times[band] - ROW_TIME * rows))
    zones = [zone_work(BAND_EDGES[band + 1]) - zone_work(BAND_EDGES[band]) for band in range(BANDS)]
    total = sum(walked)
    mean = total / sum(zones)
    shares = [time_at(points, rows) / times[0] for rows in cost_model.STEP_EDGES]
    return [w / z / mean for w, z in zip(walked, zones)], total, times[0], shares


MIXED_PAIRS = (("avx512", "avx2"),)


def fit(runs: list[tuple[tuple[str, str], list[tuple[float, int]]]],
        mixed: tuple[tuple[str, str], ...] = MIXED_PAIRS) -> dict:
    by_walk: dict[str, list] = {}
    by_step: dict[str, list] = {}
    by_pair: dict[tuple[str, str], list] = {}
    step_shares: dict[str, list] = {}
    for kernels, points in runs:
        costs, walked, stepped, shares = measure(points)
        by_walk.setdefault(kernels[0], []).append((costs, walked))
        by_step.setdefault(kernels[1], []).append(stepped)
        step_shares.setdefault(kernels[1], []).append(shares)
        by_pair.setdefault(kernels, []).append(walked / stepped)
    profiles = {}
    for walk, measured in by_walk.items():
        costs = tuple(median(run[0][band] for run in measured) for band in range(BANDS))
        walked = median(run[1] for run in measured)
        for step, stepped in by_step.items():
            pair = (walk, step)
            shares = tuple(median(run[at] for run in step_shares[step])
                           for at in range(len(cost_model.STEP_EDGES)))
            if pair in by_pair:
                ratio, source = median(by_pair[pair]), f"{len(by_pair[pair])} runs"
            elif pair in mixed:
                ratio = walked / median(stepped)
                source = f"the {walk} walk's {len(measured)} runs, the {step} steps' {len(stepped)}"
            else:
                continue
            profiles[pair] = (ratio, costs, shares, source)
    return profiles


def command_lines(command: str, width: int = 76) -> list[str]:
    """The command as a shell reads it, over lines of at most about width."""
    lines, line = [], "   "
    for word in command.split():
        if len(line) + 1 + len(word) > width - 2 and line.strip():
            lines.append(line + " \\")
            line = "       "
        line += " " + word
    return lines + [line]


def module_text(profiles: dict, command: str) -> str:
    lines = ['"""The progress meter\'s kernel profiles (cost_model.Profile), fitted by',
             'fit_profiles.py from logged runs; refit them rather than edit them:',
             "",
             *command_lines(command),
             '"""',
             "",
             "# Per pair of kernels (walk, step): the rows by zones' time over the",
             f"# stepped rows', the relative time per zone in each of the {BANDS}",
             "# bands of rows of cost_model.BAND_EDGES, and the share of the",
             "# stepped rows' time gone at each count of cost_model.STEP_EDGES.",
             "PROFILES = {"]
    for (walk, step), (ratio, costs, shares, source) in sorted(profiles.items()):
        lines.append(f"    # from {source}")
        lines.append(f"    ({walk!r}, {step!r}): ({ratio:.3f}, (")
        for first in range(0, BANDS, 8):
            lines.append("        " + " ".join(f"{cost:.3f}," for cost in costs[first:first + 8]))
        lines.append("    ), (")
        for first in range(0, len(shares), 9):
            lines.append("        " + " ".join(f"{share:.3f}," for share in shares[first:first + 9]))
        lines.append("    )),")
    lines.append("}")
    return "\n".join(lines) + "\n"


def main() -> int:
    parser = argparse.ArgumentParser(
        prog=PROG, description="Fit the progress meter's kernel profiles from --log files of "
                               "whole runs; print them as the module kernel_profiles.py.")
    parser.add_argument("--kernels", metavar="WALK,STEP",
                        help="the kernels of the logs that do not name theirs")
    parser.add_argument("--pair", metavar="WALK,STEP", action="append",
                        help="a pair of kernels to fit from its walk's and its steps' runs if no "
                             "log ran it (again for more; default: "
                             + " ".join(",".join(pair) for pair in MIXED_PAIRS) + ")")
    parser.add_argument("logs", metavar="LOG", nargs="+", type=Path)
    args = parser.parse_args()
    mixed = MIXED_PAIRS
    if args.pair:
        mixed = tuple(tuple(pair.split(",")) for pair in args.pair)
        if not all(len(pair) == 2 and all(pair) for pair in mixed):
            fail("--pair takes two names, WALK,STEP")
    default = None
    if args.kernels is not None:
        default = tuple(args.kernels.split(","))
        if len(default) != 2 or not all(default):
            fail("--kernels takes two names, WALK,STEP")
    runs = []
    for path in args.logs:
        kernels, points = read_log(path)
        kernels = kernels or default
        if kernels is None:
            fail(f"{path}: the log names no kernels (--kernels names them)")
        runs.append((kernels, points))
    shown = " ".join(["tools/fit_profiles.py"] + (["--kernels", args.kernels] if args.kernels else [])
                     + [f"--pair {pair}" for pair in args.pair or []]
                     + [path.name for path in args.logs])
    sys.stdout.write(module_text(fit(runs, mixed), shown))
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
