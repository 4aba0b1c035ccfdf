"""The trackers on a real detector's output: boxes and scores without identities.

The boxes scored at least `min_score` are given, unchanged and the same for every row, to the
Halvern tracker through halvern-track's association (in the improved mode and as designed)
and to the SORT-style peer, and each output is scored against the ground truth.
"""

from typing import List, Mapping, Sequence, Tuple

import numpy as np

from halvern.eval.metrics import evaluate
from halvern.mot_io import MotFrames
from halvern.track.settings import IMPROVED_MODE

from .analysis import tracker_rows
from .experiment import PEER_LABEL, Row
from .records import Box, Frames
from .sort_peer import run_peer
from .tracking import run_tracker

# (label, tracker settings), each run through the association.
TRACKER_ROWS: Tuple[Tuple[str, Mapping[str, object]], ...] = (
    ("improved mode (halvern-track's default)", IMPROVED_MODE),
    ("designed behaviour (recovery on, check every 5th)", {}),
)


# The real detector's boxes used: its scores run 0..1.
REAL_DETECTOR_MIN_SCORE = 0.5


def scored_boxes(detections: MotFrames, min_score: float) -> Frames:
    """The boxes scored at least `min_score`, without ids: {frame: [Box(-1, ...), ...]}."""
    return {f: [Box(-1, b.x, b.y, b.w, b.h) for b in bs if b.conf >= min_score]
            for f, bs in detections.items()}


def run_real_detector(frames: Sequence[np.ndarray], gt: Mapping[int, Sequence],
                      detections: MotFrames,
                      min_score: float = REAL_DETECTOR_MIN_SCORE) -> List[Row]:
    """One row per tracker over frames 1..len(frames): the peer, then TRACKER_ROWS."""
    truth = {f: list(bs) for f, bs in gt.items() if 1 <= f <= len(frames)}
    boxes = scored_boxes({f: bs for f, bs in detections.items() if f <= len(frames)}, min_score)
    peer = run_peer({f: [b[1:] for b in bs] for f, bs in boxes.items()}, len(frames))
    rows = [Row(PEER_LABEL, evaluate(truth, peer))]
    for label, settings in TRACKER_ROWS:
        tracks = run_tracker(frames, boxes, settings, associate=True)
        rows.append(Row(label, evaluate(truth, tracker_rows(tracks))))
    return rows
