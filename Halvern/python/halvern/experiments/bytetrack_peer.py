"""A ByteTrack-style tracker (two-stage association of every detection box), a box-only peer.

Each track is the tracker's own box filter (`box_motion.BoxMotion`): a Kalman
filter on the box's centre, aspect ratio (width / height) and height, with constant velocity
and noise scaled by the box's height. Every frame, on the tracks' predicted boxes:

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

Given the camera's motion into each frame (`camera_motion.py`), the peer compensates it as
BoT-SORT (Aharon et al. 2022) does: every track's predicted state, mean and covariance, is
carried into the new frame's pixels before the matching.
"""

import itertools
from typing import Dict, List, Mapping, Optional, Sequence, Tuple

import numpy as np

from .peer_matching import match
from .box_motion import BoxMotion

Box = Tuple[float, float, float, float]  # x, y, width, height
ScoredBox = Tuple[Box, float]            # a box and its detection score

# The least overlap of a pair in each matching stage.
FIRST_MIN_IOU = 0.2
SECOND_MIN_IOU = 0.5
UNCONFIRMED_MIN_IOU = 0.3

_TRACKED, _LOST, _REMOVED = "tracked", "lost", "removed"
_HEIGHT_VELOCITY = 7  # the element of the filter's state that moves the height


class _Track:
    def __init__(self, track_id: int, box: Box, frame: int, confirmed: bool):
        self.id = track_id
        self.motion = BoxMotion(box)
        self.state = _TRACKED
        self.confirmed = confirmed
        self.last_frame = frame  # the last frame it was matched in

    def predict(self) -> None:
        if self.state != _TRACKED:
            self.motion.mean[_HEIGHT_VELOCITY] = 0.0  # a lost track keeps its height
        self.motion.predict()

    def correct(self, box: Box, frame: int) -> None:
        self.motion.correct(box)
        self.state, self.confirmed, self.last_frame = _TRACKED, True, frame

    def box(self) -> Box:
        return self.motion.box()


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

    def step(self, detections: Sequence[ScoredBox],
             camera: Optional[np.ndarray] = None) -> List[Tuple[int, Box]]:
        """`camera`: the camera's motion from the previous frame into this one (2 x 3), or
        None for none."""
        self._frame += 1
        frame = self._frame
        high = [(b, s) for b, s in detections if s > self.high]
        low = [(b, s) for b, s in detections if self.low < s <= self.high]
        for t in self._tracks:
            t.predict()
            if camera is not None:
                t.motion.warp(camera)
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
                  cameras: Optional[Mapping[int, np.ndarray]] = None,
                  **options) -> Dict[int, list]:
    """The peer over frames 1..last_frame: {frame: [(id, x, y, w, h, 1.0), ...]}; with
    `cameras` ({frame: the camera's motion into it}), compensating the camera's motion."""
    peer = ByteTrackPeer(**options)
    cameras = cameras or {}
    return {f: [(i, *b, 1.0) for i, b in peer.step(list(frames.get(f, [])), cameras.get(f))]
            for f in range(1, last_frame + 1)}
