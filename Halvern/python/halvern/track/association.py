"""Detections without identities: each frame's boxes matched to the live tracks by overlap.

The tracker follows ids: a detection belongs to the track with its id. A real detector gives
boxes and scores only (id -1 in the MOTChallenge format). `Association` gives them ids: the
boxes under a score threshold are dropped, the rest are matched one to one to the tracks'
current boxes by intersection over union (Hungarian assignment, SciPy's
`linear_sum_assignment`), and every box left over starts a new object with a fresh id. A new
object is tentative until it has been matched in `min_hits` frames in a row; a tentative one
that misses a frame is dropped (a detector's false alarms rarely repeat in place), and only
confirmed objects are reported. In the first `min_hits` frames there is no history to wait
for: the objects found there are confirmed at once.
"""

import itertools
from typing import Any, Dict, Iterable, List, Mapping, NamedTuple, Sequence, Set, Tuple

import numpy as np
from scipy.optimize import linear_sum_assignment

BoxLike = Sequence[float]  # x, y, width, height
Detection = Any  # anything with .box (x, y, width, height) and .score (the session's Detection)


class AssociationSettings(NamedTuple):
    min_score: float = 0.5   # boxes scored below this are not used
    min_hits: int = 3        # frames in a row an object must be matched before it is reported
    min_iou: float = 0.3     # the least overlap of a box with a track's box to match it


def iou_matrix(a: Sequence[BoxLike], b: Sequence[BoxLike]) -> np.ndarray:
    """Intersection over union of every box of `a` (rows) with every box of `b` (columns)."""
    if not len(a) or not len(b):
        return np.zeros((len(a), len(b)))
    p, q = np.asarray(a, float)[:, None, :], np.asarray(b, float)[None, :, :]
    w = np.minimum(p[..., 0] + p[..., 2], q[..., 0] + q[..., 2]) - np.maximum(p[..., 0], q[..., 0])
    h = np.minimum(p[..., 1] + p[..., 3], q[..., 1] + q[..., 3]) - np.maximum(p[..., 1], q[..., 1])
    inter = np.clip(w, 0, None) * np.clip(h, 0, None)
    union = p[..., 2] * p[..., 3] + q[..., 2] * q[..., 3] - inter
    return np.where(union > 0, inter / np.where(union > 0, union, 1), 0.0)


def match(tracks: Sequence[BoxLike], boxes: Sequence[BoxLike],
          min_iou: float) -> Tuple[List[Tuple[int, int]], List[int]]:
    """The one-to-one pairs (track index, box index) of greatest total overlap, each with an
    overlap of at least `min_iou`, and the indices of the boxes left without a track."""
    overlap = iou_matrix(tracks, boxes)
    rows, cols = linear_sum_assignment(overlap, maximize=True) if overlap.size else ((), ())
    pairs = [(int(r), int(c)) for r, c in zip(rows, cols) if overlap[r, c] >= min_iou]
    taken = {c for _, c in pairs}
    return pairs, [i for i in range(len(boxes)) if i not in taken]


class Association:
    """Gives each frame's detections object ids, frame after frame."""

    def __init__(self, settings: AssociationSettings = AssociationSettings(), first_id: int = 1):
        self.settings = settings
        self._ids = itertools.count(first_id)
        self._hits: Dict[int, int] = {}  # tentative object id -> frames matched in a row
        self._frames = 0

    def assign(self, detections: Iterable[Detection],
               live: Mapping[int, BoxLike]) -> Dict[int, Detection]:
        """{object id: detection} for this frame: `live` holds the current box of each object
        still tracked. Tentative objects that got no detection are forgotten."""
        self._frames += 1
        kept = [d for d in detections if d.score >= self.settings.min_score]
        ids = list(live)
        pairs, fresh = match([live[i] for i in ids], [d.box for d in kept],
                             self.settings.min_iou)
        out = {ids[t]: kept[b] for t, b in pairs}
        for b in fresh:
            out[next(self._ids)] = kept[b]
        starting = self._frames <= self.settings.min_hits
        self._hits = {o: self._hits.get(o, 0) + 1 for o in out
                      if o in self._hits or (o not in live and not starting)}
        for o in [o for o, n in self._hits.items() if n >= self.settings.min_hits]:
            del self._hits[o]  # confirmed
        return out

    def tentative(self) -> Set[int]:
        """Objects not yet confirmed (after `assign`: the ones matched in this frame)."""
        return set(self._hits)
