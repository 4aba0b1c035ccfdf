"""Wall and CPU time of a piece of work. On a machine shared with other work the wall time
stretches with the load; the CPU time (every thread of the process) much less."""

import time
from typing import NamedTuple


class Timing(NamedTuple):
    wall: float  # seconds
    cpu: float   # seconds of CPU, all the process's threads

    def per(self, count: int) -> "Timing":
        return Timing(self.wall / count, self.cpu / count)

    def plus(self, other: "Timing") -> "Timing":
        return Timing(self.wall + other.wall, self.cpu + other.cpu)

    def faster(self, other: "Timing") -> "Timing":
        """Each figure the smaller of the two: the better of two passes."""
        return Timing(min(self.wall, other.wall), min(self.cpu, other.cpu))


class Stopwatch:
    """Started when made; `read` gives the time since."""

    def __init__(self) -> None:
        self._wall, self._cpu = time.perf_counter(), time.process_time()

    def read(self) -> Timing:
        return Timing(time.perf_counter() - self._wall, time.process_time() - self._cpu)
