"""One progress line over the videos of a run."""

import sys
import time
from typing import Optional, TextIO

from .result import DONE, FAILED, RowResult


class VideoProgress:
    """Bar, videos done / failed / remaining, and the frames per second of the whole run;
    redrawn as each video ends."""

    WIDTH = 30

    def __init__(self, total: int, stream: TextIO = sys.stderr,
                 enabled: Optional[bool] = None):
        self.total = total
        self.stream = stream
        self.enabled = stream.isatty() if enabled is None else enabled
        self.start = time.monotonic()
        self.done = self.failed = self.frames = 0

    def rate(self) -> float:
        elapsed = time.monotonic() - self.start
        return self.frames / elapsed if elapsed > 0 else 0.0

    def add(self, result: RowResult) -> None:
        if result.status == FAILED:
            self.failed += 1
        else:
            self.done += 1
        if result.status == DONE:
            self.frames += result.frames
        self._draw()

    def begin(self) -> None:
        self._draw()

    def finish(self) -> None:
        if self.enabled:
            self.stream.write("\n")
            self.stream.flush()

    def line(self) -> str:
        ended = self.done + self.failed
        filled = self.WIDTH * ended // self.total if self.total else self.WIDTH
        return (f"videos [{'#' * filled}{'-' * (self.WIDTH - filled)}] {ended}/{self.total}: "
                f"{self.done} done, {self.failed} failed, {self.total - ended} remaining, "
                f"{self.rate():.1f} frames/s")

    def _draw(self) -> None:
        if self.enabled:
            self.stream.write("\r" + self.line() + " ")
            self.stream.flush()
