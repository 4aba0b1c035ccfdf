"""The methods the benchmark compares, each run on a sequence at a score threshold.

`halvern-track` is run in-process exactly as a user runs it from the command line, so that
whatever its defaults are is what is measured; the peers get the detector's boxes in memory.
Each run returns its output and the time it took: the tool's includes reading the video, the
box-only peers' is the tracking alone, and the camera-compensated peer's adds reading the
video and estimating the camera's motion (once per sequence, shared by its thresholds).
"""

import functools
from typing import Callable, Dict, List, Mapping, NamedTuple, Optional, Sequence as Seq, Tuple

import numpy as np

from .benchmark_sequences import Sequence
from .bytetrack_peer import ScoredBox, run_bytetrack
from .camera_motion import camera_motions
from .sort_peer import Box, run_peer
from .stopwatch import Stopwatch, Timing
from .tool_run import run_halvern_track

MotRows = Dict[int, list]
Runner = Callable[[Sequence, Optional[float], str], Tuple[MotRows, Timing]]

# The peer's low threshold and birth threshold from its high one t: low = t / 5 and a track
# is born from a box scored at least t + (t - low) / 4 (0.5, 0.1 and 0.6 on scores 0..1).
LOW_SHARE = 0.2
BIRTH_SHARE = 0.25


class Method(NamedTuple):
    name: str          # for --methods and the CSV
    label: str         # what the table says
    run: Runner        # (sequence, threshold or None, work folder) -> (rows, time taken)
    thresholded: bool  # run at every threshold of the grid, else once


def bytetrack_thresholds(high: float) -> Dict[str, float]:
    low = high * LOW_SHARE
    return {"high": high, "low": low, "birth": high + BIRTH_SHARE * (high - low)}


def _halvern_track(perfect: bool = False) -> Runner:
    def run(seq: Sequence, threshold: Optional[float], work_dir: str) -> Tuple[MotRows, Timing]:
        options = [] if threshold is None else ["--min-score", str(threshold)]
        detections = seq.perfect_path if perfect else seq.detections_path
        rows, taken = run_halvern_track(seq.video, detections, work_dir, options)
        return dict(rows), taken
    return run


def _boxes(seq: Sequence, threshold: float) -> Dict[int, Seq[Box]]:
    return {f: [(b.x, b.y, b.w, b.h) for b in bs if b.conf >= threshold]
            for f, bs in seq.detections.items()}


def _sort_peer(seq: Sequence, threshold: Optional[float], _: str) -> Tuple[MotRows, Timing]:
    boxes = _boxes(seq, threshold or 0.0)
    watch = Stopwatch()
    rows = run_peer(boxes, seq.frames)
    return rows, watch.read()


@functools.lru_cache(maxsize=4)
def _camera_motions(video: str, frames: int) -> Tuple[Mapping[int, np.ndarray], Timing]:
    """The camera's motion into each frame of the video, and the time it took to read the
    video and estimate it: once per sequence, whatever the thresholds run."""
    watch = Stopwatch()
    motions = camera_motions(video, frames)
    return motions, watch.read()


def _bytetrack(compensated: bool) -> Runner:
    def run(seq: Sequence, threshold: Optional[float], _: str) -> Tuple[MotRows, Timing]:
        cameras, estimated = (_camera_motions(seq.video, seq.frames) if compensated
                              else (None, Timing(0.0, 0.0)))
        scored: Dict[int, Seq[ScoredBox]] = {
            f: [((b.x, b.y, b.w, b.h), b.conf) for b in bs]
            for f, bs in seq.detections.items()}
        watch = Stopwatch()
        rows = run_bytetrack(scored, seq.frames, cameras,
                             **bytetrack_thresholds(threshold or 0.0))
        return rows, watch.read().plus(estimated)
    return run


METHODS: Tuple[Method, ...] = (
    Method("track", "halvern-track --min-score T", _halvern_track(), True),
    Method("track-plain", "halvern-track (no threshold option)", _halvern_track(), False),
    Method("sort", "SORT-style peer (boxes scored >= T)", _sort_peer, True),
    Method("bytetrack", "ByteTrack-style peer (high T, low T/5)", _bytetrack(False), True),
    Method("bytetrack-cmc", "ByteTrack-style + camera-motion compensation (high T, low T/5)",
           _bytetrack(True), True),
    Method("perfect", "perfect boxes (ground truth, ids not read), halvern-track",
           _halvern_track(perfect=True), False),
)
METHOD_NAMES = tuple(m.name for m in METHODS)


def methods(names: Seq[str]) -> List[Method]:
    """The methods named, in the table's order; KeyError names an unknown one."""
    unknown = sorted(set(names) - set(METHOD_NAMES))
    if unknown:
        raise KeyError(f"unknown method '{unknown[0]}' (known: {', '.join(METHOD_NAMES)})")
    return [m for m in METHODS if m.name in names]
