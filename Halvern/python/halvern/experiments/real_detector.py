"""The trackers on a real detector's output: boxes and scores without identities.

The boxes scored at least `min_score`, unchanged and the same for every row, go to the
SORT-style peer and to halvern-track (`--min-score`, the tool's own rule for the strong ones),
and each output is scored against the ground truth. The list API's modes have no row here:
they follow the ids of their detections, which a detector does not give.
"""

from typing import List, Mapping, Sequence

import numpy as np

from halvern.eval.metrics import evaluate
from halvern.mot_io import MotFrames

from .analysis import tracker_rows
from .experiment import PEER_LABEL, Row
from .sort_peer import run_peer
from .tracking import run_tool

# The real detector's boxes used: its scores run 0..1.
REAL_DETECTOR_MIN_SCORE = 0.5


def run_real_detector(video: str, frames: Sequence[np.ndarray], gt: Mapping[int, Sequence],
                      detections: MotFrames,
                      min_score: float = REAL_DETECTOR_MIN_SCORE) -> List[Row]:
    """One row per tracker over frames 1..len(frames) of `video`: the peer, then the tool."""
    count = len(frames)
    truth = {f: list(bs) for f, bs in gt.items() if 1 <= f <= count}
    scored = {f: [(b.x, b.y, b.w, b.h, b.conf) for b in bs if b.conf >= min_score]
              for f, bs in detections.items() if f <= count}
    peer = run_peer({f: [b[:4] for b in bs] for f, bs in scored.items()}, count)
    tool = tracker_rows(run_tool(video, count, scored, ["--min-score", str(min_score)]))
    return [Row(PEER_LABEL, evaluate(truth, peer)),
            Row(f"halvern-track --min-score {min_score:g}", evaluate(truth, tool))]
