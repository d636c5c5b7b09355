"""A progress line on a terminal: how far an elimit run is and how long it has left.

One line on standard error, only when it is a terminal, rewritten in place
at most every `interval` seconds. On any way out but success it is cleared,
so that the tool's one line takes its place and ends it (tool_process).

It needs nothing beyond Python's standard library.
"""

from __future__ import annotations

import math
import os
import time

import cost_model
import tool_process
from elimit_output import FULL_RUN_ROWS

STANDARD_ERROR = 2


def clock(seconds: float) -> str:
    """1:05, or 1:02:05 from an hour on."""
    whole = int(seconds + 0.5)
    hours, rest = divmod(whole, 3600)
    minutes, secs = divmod(rest, 60)
    return f"{hours}:{minutes:02}:{secs:02}" if hours else f"{minutes}:{secs:02}"


def status(rows: int, elapsed: float, estimate: cost_model.Estimate) -> str:
    """The progress of a run whose first `rows` rows came in `elapsed` seconds,
    by the estimate that has followed it."""
    text = (f"{rows:,} rows, {100 * estimate.share_done():5.1f} % of the run, "
            f"{clock(elapsed)} elapsed")
    left = estimate.time_left()
    if left is not None and rows < FULL_RUN_ROWS:
        text += f", {clock(left)} left"
        if not estimate.profile.name:
            text += " (no kernel profile)"
    return text


def is_terminal(fd: int) -> bool:
    try:
        return os.isatty(fd)
    except OSError:
        return False


class Meter:
    """One line on standard error, when it is a terminal, rewritten at most
    every `interval` seconds."""

    def __init__(self, tool: str, interval: float = 0.5, on: bool = True,
                 profile: cost_model.Profile = cost_model.CALIBRATION_ALONE) -> None:
        self.tool = tool
        self.on = on and is_terminal(STANDARD_ERROR)
        self.started = time.monotonic()
        self.interval = interval
        self.shown = -math.inf
        self.estimate = cost_model.Estimate(profile)
        if self.on:
            tool_process.on_the_way_out(self.clear)

    def elapsed(self, now: float | None = None) -> float:
        return (time.monotonic() if now is None else now) - self.started

    def write(self, text: str) -> None:
        if self.on:
            tool_process.write_all(STANDARD_ERROR, text.encode(tool_process.stderr_encoding(), "backslashreplace"))

    def show(self, text: str) -> None:
        self.write(f"\r{self.tool}: {text}\x1b[K")

    def due(self, now: float | None = None) -> bool:
        """Whether the line is on and was last written `interval` ago or longer;
        if so, it counts as written now."""
        now = time.monotonic() if now is None else now
        if not self.on or now - self.shown < self.interval:
            return False
        self.shown = now
        return True

    def update(self, rows: int, now: float | None = None) -> None:
        """The rows so far to the estimate; the run's progress shown, if the
        line was last written long enough ago."""
        now = time.monotonic() if now is None else now
        self.estimate.add(now - self.started, rows)
        if self.due(now):
            self.show(status(rows, now - self.started, self.estimate))

    def clear(self) -> None:
        self.write("\r\x1b[K")

    def close(self, text: str | None = None) -> None:
        """Leaves the line with text (if any) and a line end, or clears it; no
        more lines are shown."""
        if text is None:
            self.clear()
        else:
            self.write(f"\r{self.tool}: {text}\x1b[K\n")
        tool_process.off_the_way_out(self.clear)
        self.on = False
