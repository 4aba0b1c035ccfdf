"""Which boxes a tracks file gets: each object's matched boxes, gaps filled, nothing after it.

A file is written once the video is done, so nothing forces a box out before its object has
proven itself: an object is reported only once confirmed, and then from its first matched
frame. Between two matched frames at most `max_gap` frames apart, the frames without a
match get the box moved in a straight line from one match to the next (a person hidden for
a moment is still there). Frames after an object's last match are never reported: an object
that left is not drawn on where it might have gone.

When the camera moves, a straight line in the image is not the object's path: the filled boxes
are then laid on the line between the two matches as seen from the first match's frame, and
carried into each frame by the camera's motion since (the frames' `camera` maps).

A matched box keeps its detection's score; a filled one has score 1 (no detection backs it).
Coordinates are rounded to 2 decimals, a hundredth of a pixel.
"""

from typing import Dict, Iterable, List, Mapping, NamedTuple, Optional, Sequence, Tuple

import numpy as np

Row = Tuple[float, ...]  # (id, x, y, w, h, score)
DECIMALS = 2
_STILL = np.eye(2, 3)


class ObjectSummary(NamedTuple):
    first_frame: int  # first frame in the tracks file
    last_frame: int   # last frame in the tracks file
    matched: int      # frames with a detection matched to it
    filled: int       # frames filled in between two of them


def _rounded(values: Iterable[float]) -> Tuple[float, ...]:
    return tuple(round(float(v), DECIMALS) + 0.0 for v in values)


def _moved(warp: np.ndarray, box: Sequence[float]) -> Tuple[float, float, float, float]:
    """A box (x, y, w, h) carried by a 3 x 3 similarity map: its centre mapped, its size
    scaled."""
    x, y, w, h = box
    cx, cy, _ = warp @ (x + w / 2, y + h / 2, 1.0)
    scale = float(np.sqrt(abs(np.linalg.det(warp[:2, :2]))))
    w, h = w * scale, h * scale
    return cx - w / 2, cy - h / 2, w, h


def _interpolated(b0: Sequence[float], b1: Sequence[float], t: float) -> Tuple[float, ...]:
    return tuple(p + t * (q - p) for p, q in zip(b0, b1))


class Report:
    """The tracks file's rows from the tracker's matched boxes: `rows` as track_video gives
    them (frame, object, x, y, w, h, score, class), `ids` {object: id} of the objects
    confirmed."""

    def __init__(self, rows: np.ndarray, ids: Mapping[int, int], max_gap: int,
                 camera: Optional[Mapping[int, np.ndarray]] = None):
        """`camera` {frame: 2 x 3 map from the previous frame's pixels to this frame's}; no
        map, or none at all, is a still camera."""
        self.max_gap = max_gap
        self._camera = {f: np.vstack([m, (0.0, 0.0, 1.0)]) for f, m in (camera or {}).items()
                        if not np.array_equal(m, _STILL)}
        self._matched: Dict[int, List[Tuple[int, Row]]] = {}  # id -> [(frame, box + score)]
        for frame, key, x, y, w, h, score, _ in rows.tolist():
            object_id = ids.get(int(key))
            if object_id is not None:
                self._matched.setdefault(object_id, []).append((int(frame), (x, y, w, h, score)))
        self._rows: Dict[int, List[Row]] = {}
        self._summary: Dict[int, ObjectSummary] = {}
        for object_id in sorted(self._matched):
            matched = self._matched[object_id]
            boxes = list(self._filled(matched))
            for frame, box in boxes:
                self._rows.setdefault(frame, []).append((object_id, *_rounded(box[:4]), box[4]))
            self._summary[object_id] = ObjectSummary(matched[0][0], matched[-1][0],
                                                     len(matched), len(boxes) - len(matched))
        self._rows = dict(sorted(self._rows.items()))

    def rows(self) -> Dict[int, List[Row]]:
        """{frame: [(id, x, y, w, h, score), ...]}, by id within a frame."""
        return self._rows

    def summary(self) -> Dict[int, ObjectSummary]:
        """Per id: its first and last frame, frames matched and frames filled."""
        return self._summary

    def _filled(self, matched: List[Tuple[int, Row]]) -> Iterable[Tuple[int, Row]]:
        for (f0, b0), (f1, b1) in zip(matched, matched[1:]):
            yield f0, b0
            if 1 < f1 - f0 <= self.max_gap + 1:
                for f, box in self._between(f0, b0[:4], f1, b1[:4]):
                    yield f, box + (1.0,)
        if matched:
            yield matched[-1]

    def _between(self, f0: int, b0: Sequence[float], f1: int,
                 b1: Sequence[float]) -> Iterable[Tuple[int, Tuple[float, ...]]]:
        """The boxes of the frames between two matches."""
        if not any(f in self._camera for f in range(f0 + 1, f1 + 1)):
            for f in range(f0 + 1, f1):
                yield f, _interpolated(b0, b1, (f - f0) / (f1 - f0))
            return
        since = [np.eye(3)]  # the camera's motion from frame f0 to each frame after it
        for f in range(f0 + 1, f1 + 1):
            since.append(self._camera.get(f, np.eye(3)) @ since[-1])
        b1_seen_from_f0 = _moved(np.linalg.inv(since[-1]), b1)
        for f in range(f0 + 1, f1):
            box = _interpolated(b0, b1_seen_from_f0, (f - f0) / (f1 - f0))
            yield f, _moved(since[f - f0], box)
