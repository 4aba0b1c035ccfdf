"""A ByteTrack-style tracker (two-stage association of every detection box), a box-only peer.

Each track is a Kalman filter on the box's centre, aspect ratio (width / height) and height,
with constant velocity; its noise is scaled by the box's height (1/20 of it for positions,
1/160 for velocities). Every frame, on the tracks' predicted boxes:

1. boxes scored above `high` are matched (IoU, Hungarian assignment) to every confirmed
   track, the ones tracked and the ones lost in the last `max_lost` frames alike;
2. boxes scored above `low` (and at most `high`) are matched to the tracks still unmatched
   that were tracked in the previous frame, so that a weak box keeps a person going through
   a partial occlusion; tracks left over are lost;
3. tracks born in the previous frame (unconfirmed) are matched to the high boxes left over,
   and confirmed; an unconfirmed track that misses is dropped;
4. a high box still left and scored at least `birth` starts an unconfirmed track (in the
   first frame a confirmed one).

Only confirmed tracks matched in the frame are reported, with their corrected box. A track
lost for more than `max_lost` frames is removed.
"""

import itertools
from typing import Dict, List, Sequence, Tuple

import numpy as np

from halvern.track.association import match

Box = Tuple[float, float, float, float]  # x, y, width, height
ScoredBox = Tuple[Box, float]            # a box and its detection score

# Position and velocity noise, as shares of the box's height.
_STD_POSITION = 1.0 / 20
_STD_VELOCITY = 1.0 / 160
_F = np.eye(8) + np.eye(8, k=4)
_H = np.eye(4, 8)

# The least overlap of a pair in each matching stage.
FIRST_MIN_IOU = 0.2
SECOND_MIN_IOU = 0.5
UNCONFIRMED_MIN_IOU = 0.3

_TRACKED, _LOST, _REMOVED = "tracked", "lost", "removed"


def _to_xyah(box: Box) -> np.ndarray:
    x, y, w, h = box
    return np.array([x + w / 2, y + h / 2, w / h if h > 0 else 0.0, h], float)


class _Track:
    def __init__(self, track_id: int, box: Box, frame: int, confirmed: bool):
        h = box[3]
        self.id = track_id
        self.mean = np.concatenate([_to_xyah(box), np.zeros(4)])
        std = [2 * _STD_POSITION * h, 2 * _STD_POSITION * h, 1e-2, 2 * _STD_POSITION * h,
               10 * _STD_VELOCITY * h, 10 * _STD_VELOCITY * h, 1e-5, 10 * _STD_VELOCITY * h]
        self.cov = np.diag(np.square(std))
        self.state = _TRACKED
        self.confirmed = confirmed
        self.last_frame = frame  # the last frame it was matched in

    def predict(self) -> None:
        if self.state != _TRACKED:
            self.mean[7] = 0.0  # a lost track keeps its height
        h = self.mean[3]
        std = [_STD_POSITION * h, _STD_POSITION * h, 1e-2, _STD_POSITION * h,
               _STD_VELOCITY * h, _STD_VELOCITY * h, 1e-5, _STD_VELOCITY * h]
        self.mean = _F @ self.mean
        self.cov = _F @ self.cov @ _F.T + np.diag(np.square(std))

    def correct(self, box: Box, frame: int) -> None:
        h = self.mean[3]
        noise = np.diag(np.square([_STD_POSITION * h, _STD_POSITION * h, 1e-1,
                                   _STD_POSITION * h]))
        s = _H @ self.cov @ _H.T + noise
        gain = np.linalg.solve(s, _H @ self.cov).T  # cov H^T S^-1 (S and cov symmetric)
        self.mean = self.mean + gain @ (_to_xyah(box) - _H @ self.mean)
        self.cov = self.cov - gain @ s @ gain.T
        self.state, self.confirmed, self.last_frame = _TRACKED, True, frame

    def box(self) -> Box:
        cx, cy, a, h = self.mean[:4]
        w = a * h
        return cx - w / 2, cy - h / 2, w, h


class ByteTrackPeer:
    """Call `step` with each frame's scored boxes, in order; it returns [(id, box), ...]."""

    def __init__(self, high: float = 0.5, low: float = 0.1, birth: float = 0.6,
                 max_lost: int = 30):
        if not low <= high:
            raise ValueError(f"the low threshold {low} is above the high one {high}")
        self.high, self.low, self.birth, self.max_lost = high, low, birth, max_lost
        self._tracks: List[_Track] = []
        self._ids = itertools.count(1)
        self._frame = 0

    def step(self, detections: Sequence[ScoredBox]) -> List[Tuple[int, Box]]:
        self._frame += 1
        frame = self._frame
        high = [(b, s) for b, s in detections if s > self.high]
        low = [(b, s) for b, s in detections if self.low < s <= self.high]
        for t in self._tracks:
            t.predict()
        pool = [t for t in self._tracks if t.confirmed]
        unconfirmed = [t for t in self._tracks if not t.confirmed]

        left = self._associate(pool, high, FIRST_MIN_IOU, frame)
        was_tracked = [t for t in pool if t.last_frame < frame and t.state == _TRACKED]
        self._associate(was_tracked, low, SECOND_MIN_IOU, frame)
        for t in was_tracked:
            if t.last_frame < frame:
                t.state = _LOST
        left = self._associate(unconfirmed, left, UNCONFIRMED_MIN_IOU, frame)
        for t in unconfirmed:
            if t.last_frame < frame:
                t.state = _REMOVED

        self._tracks += [_Track(next(self._ids), b, frame, confirmed=frame == 1)
                         for b, s in left if s >= self.birth]
        for t in self._tracks:
            if t.state == _LOST and frame - t.last_frame > self.max_lost:
                t.state = _REMOVED
        self._tracks = [t for t in self._tracks if t.state != _REMOVED]
        return [(t.id, t.box()) for t in self._tracks
                if t.state == _TRACKED and t.confirmed and t.last_frame == frame]

    @staticmethod
    def _associate(tracks: Sequence[_Track], boxes: Sequence[ScoredBox], min_iou: float,
                   frame: int) -> List[ScoredBox]:
        """Corrects the tracks matched to `boxes`; returns the boxes left over."""
        pairs, fresh = match([t.box() for t in tracks], [b for b, _ in boxes], min_iou)
        for t, b in pairs:
            tracks[t].correct(boxes[b][0], frame)
        return [boxes[b] for b in fresh]


def run_bytetrack(frames: Dict[int, Sequence[ScoredBox]], last_frame: int,
                  **options) -> Dict[int, list]:
    """The peer over frames 1..last_frame: {frame: [(id, x, y, w, h, 1.0), ...]}."""
    peer = ByteTrackPeer(**options)
    return {f: [(i, *b, 1.0) for i, b in peer.step(list(frames.get(f, [])))]
            for f in range(1, last_frame + 1)}
