"""Which boxes a tracks file gets: each object's matched boxes, gaps filled, nothing after it.

A file is written once the video is done, so nothing forces a box out before its object has
proven itself: an object is reported only once confirmed, and then from its first matched
frame. Between two matched frames at most `max_gap` frames apart, the frames without a
match get the box moved in a straight line from one match to the next (a person hidden for
a moment is still there). Frames after an object's last match are never reported: an object
that left is not drawn on where it might have gone.

A matched box keeps its detection's score; a filled one has score 1 (no detection backs it).
Coordinates are rounded to 2 decimals, a hundredth of a pixel.
"""

from typing import Dict, Iterable, List, Mapping, NamedTuple, Tuple

import numpy as np

Row = Tuple[float, ...]  # (id, x, y, w, h, score)
DECIMALS = 2


class ObjectSummary(NamedTuple):
    first_frame: int  # first frame in the tracks file
    last_frame: int   # last frame in the tracks file
    matched: int      # frames with a detection matched to it
    filled: int       # frames filled in between two of them


def _rounded(values: Iterable[float]) -> Tuple[float, ...]:
    return tuple(round(float(v), DECIMALS) + 0.0 for v in values)


class Report:
    """The tracks file's rows from the tracker's matched boxes: `rows` as track_video gives
    them (frame, object, x, y, w, h, score, class), `ids` {object: id} of the objects
    confirmed."""

    def __init__(self, rows: np.ndarray, ids: Mapping[int, int], max_gap: int):
        self.max_gap = max_gap
        self._matched: Dict[int, List[Tuple[int, Row]]] = {}  # id -> [(frame, box + score)]
        for frame, key, x, y, w, h, score, _ in rows.tolist():
            object_id = ids.get(int(key))
            if object_id is not None:
                self._matched.setdefault(object_id, []).append((int(frame), (x, y, w, h, score)))

    def rows(self) -> Dict[int, List[Row]]:
        """{frame: [(id, x, y, w, h, score), ...]}, by id within a frame."""
        out: Dict[int, List[Row]] = {}
        for object_id in sorted(self._matched):
            for frame, box in self._filled(self._matched[object_id]):
                out.setdefault(frame, []).append((object_id, *_rounded(box[:4]), box[4]))
        return dict(sorted(out.items()))

    def summary(self) -> Dict[int, ObjectSummary]:
        """Per id: its first and last frame, frames matched and frames filled."""
        out = {}
        for object_id, matched in sorted(self._matched.items()):
            filled = sum(1 for _ in self._filled(matched)) - len(matched)
            out[object_id] = ObjectSummary(matched[0][0], matched[-1][0], len(matched), filled)
        return out

    def _filled(self, matched: List[Tuple[int, Row]]) -> Iterable[Tuple[int, Row]]:
        for (f0, b0), (f1, b1) in zip(matched, matched[1:]):
            yield f0, b0
            if f1 - f0 - 1 <= self.max_gap:
                for f in range(f0 + 1, f1):
                    t = (f - f0) / (f1 - f0)
                    yield f, tuple(p + t * (q - p) for p, q in zip(b0[:4], b1[:4])) + (1.0,)
        if matched:
            yield matched[-1]
