"""A small SORT-style tracker, the peer the Halvern tracker is measured against.

Each track is a constant-velocity Kalman filter on the box's centre and size; every frame the
tracks are predicted, matched to the detections by intersection over union with the Hungarian
assignment (the same matching as the ByteTrack-style peer), corrected with their boxes, and
the detections left over start new tracks. A track coasts on its prediction for at most
`max_age` frames without a detection and is reported, as SORT does, only in the frames it is
detected once it has been matched `min_hits` times in a row.
"""

import itertools
from typing import Dict, List, Sequence, Tuple

import numpy as np

from .peer_matching import match

Box = Tuple[float, float, float, float]  # x, y, width, height

# State (cx, cy, w, h, vcx, vcy, vw, vh); measured (cx, cy, w, h).
_F = np.eye(8) + np.eye(8, k=4)
_H = np.eye(4, 8)
_Q = np.diag([1.0, 1.0, 1.0, 1.0, 0.01, 0.01, 0.0001, 0.0001])
_R = np.diag([1.0, 1.0, 10.0, 10.0])
_P0 = np.diag([10.0, 10.0, 10.0, 10.0, 1e4, 1e4, 1e4, 1e4])


class _Track:
    def __init__(self, track_id: int, box: Box):
        x, y, w, h = box
        self.id = track_id
        self.state = np.array([x + w / 2, y + h / 2, w, h, 0, 0, 0, 0], float)
        self.cov = _P0.copy()
        self.missed = 0   # frames since the last detection
        self.streak = 1   # detections in a row

    def predict(self) -> None:
        self.state = _F @ self.state
        self.state[2:4] = np.maximum(self.state[2:4], 1.0)
        self.cov = _F @ self.cov @ _F.T + _Q
        self.missed += 1
        if self.missed > 1:
            self.streak = 0

    def correct(self, box: Box) -> None:
        x, y, w, h = box
        residual = np.array([x + w / 2, y + h / 2, w, h]) - _H @ self.state
        s = _H @ self.cov @ _H.T + _R
        gain = self.cov @ _H.T @ np.linalg.inv(s)
        self.state = self.state + gain @ residual
        self.cov = (np.eye(8) - gain @ _H) @ self.cov
        self.missed = 0
        self.streak += 1

    def box(self) -> Box:
        cx, cy, w, h = self.state[:4]
        return cx - w / 2, cy - h / 2, w, h


class SortPeer:
    """Call `step` with each frame's boxes, in order; it returns [(id, box), ...]."""

    def __init__(self, max_age: int = 4, min_hits: int = 3, min_iou: float = 0.3):
        self.max_age, self.min_hits, self.min_iou = max_age, min_hits, min_iou
        self._tracks: List[_Track] = []
        self._ids = itertools.count(1)
        self._frames = 0

    def step(self, boxes: Sequence[Box]) -> List[Tuple[int, Box]]:
        self._frames += 1
        for track in self._tracks:
            track.predict()
        pairs, fresh = match([t.box() for t in self._tracks], boxes, self.min_iou)
        for i, b in pairs:
            self._tracks[i].correct(boxes[b])
        self._tracks += [_Track(next(self._ids), boxes[b]) for b in fresh]
        self._tracks = [t for t in self._tracks if t.missed <= self.max_age]
        return [(t.id, t.box()) for t in self._tracks
                if t.missed == 0 and (t.streak >= self.min_hits or self._frames <= self.min_hits)]


def run_peer(frames: Dict[int, Sequence[Box]], last_frame: int, **options) -> Dict[int, list]:
    """The peer over frames 1..last_frame: {frame: [(id, x, y, w, h, 1.0), ...]}."""
    peer = SortPeer(**options)
    return {f: [(i, *b, 1.0) for i, b in peer.step(list(frames.get(f, [])))]
            for f in range(1, last_frame + 1)}
