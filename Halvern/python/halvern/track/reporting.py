"""Which boxes a tracks file gets: each object's matched boxes, gaps filled, nothing after it.

A file is written once the video is done, so nothing forces a box out before its object has
proven itself: an object is reported only once confirmed, and then from its first matched
frame. Between two matched frames at most `max_gap` frames apart, the frames without a
match get the box moved in a straight line from one match to the next (a person hidden for
a moment is still there). Frames after an object's last match are never reported: an object
that left is not drawn on where it might have gone.
"""

from typing import Dict, Iterable, List, Tuple

from halvern.boxes import BoxLike

Row = Tuple[float, ...]  # (object id, x, y, w, h, confidence)


class Report:
    """Collects the matched boxes of every object, frame by frame."""

    def __init__(self, max_gap: int):
        self.max_gap = max_gap
        self._boxes: Dict[int, List[Tuple[int, BoxLike]]] = {}  # id -> [(frame, box)], in order

    def add(self, frame: int, object_id: int, box: BoxLike) -> None:
        self._boxes.setdefault(object_id, []).append((frame, tuple(box)))

    def rows(self, objects: Iterable[int]) -> Dict[int, List[Row]]:
        """{frame: [(id, x, y, w, h, 1.0), ...]} of these objects, by id within a frame."""
        out: Dict[int, List[Row]] = {}
        for object_id in sorted(set(objects)):
            for frame, box in self._filled(self._boxes.get(object_id, [])):
                out.setdefault(frame, []).append((object_id, *box, 1.0))
        return dict(sorted(out.items()))

    def _filled(self, matched: List[Tuple[int, BoxLike]]) -> Iterable[Tuple[int, BoxLike]]:
        for (f0, b0), (f1, b1) in zip(matched, matched[1:]):
            yield f0, b0
            if f1 - f0 - 1 <= self.max_gap:
                for f in range(f0 + 1, f1):
                    t = (f - f0) / (f1 - f0)
                    yield f, tuple(p + t * (q - p) for p, q in zip(b0, b1))
        if matched:
            yield matched[-1]
