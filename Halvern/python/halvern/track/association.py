"""Detections without identities: each frame's boxes matched to the objects being followed.

The tracker follows ids: a detection belongs to the track with its id. A real detector gives
boxes and scores only (id -1 in the MOTChallenge format). `Association` gives them ids, in
two stages per frame, each a one-to-one matching by intersection over union at the objects'
predicted boxes (a Kalman filter per object, `motion.BoxMotion`; Hungarian assignment by
SciPy's `linear_sum_assignment`):

1. boxes scored at least `high_score` are matched to every confirmed object, including
   those missed for up to `max_lost` frames;
2. boxes scored at least `min_score` but under `high_score` are matched to the confirmed
   objects seen in the previous frame that are still unmatched: a weak box (a person
   partly hidden) keeps an object going, but never starts or revives one;
3. tentative objects are matched to the strong boxes left over; every strong box left after
   that starts a tentative object with a fresh id.

A tentative object is confirmed once matched in `min_hits` frames in a row and forgotten when
it misses a frame (a detector's false alarms rarely repeat in place). In the first
`min_hits` frames there is no history to wait for: the objects found there are confirmed at
once. A confirmed object missed for more than `max_lost` frames has ended.
"""

import itertools
from typing import Any, Dict, Iterable, List, NamedTuple, Optional, Sequence, Set, Tuple

import numpy as np
from scipy.optimize import linear_sum_assignment

from halvern.boxes import BoxLike, iou_matrix

from . import appearance
from .motion import BoxMotion

Detection = Any  # anything with .box (x, y, width, height) and .score (the session's Detection)


class AssociationSettings(NamedTuple):
    min_score: Optional[float] = None   # boxes scored below this are not used
    high_score: Optional[float] = None  # boxes under this only keep seen objects going
    birth_score: Optional[float] = None  # the least score of a box that starts an object
    min_hits: int = 3        # frames in a row an object must be matched before it is reported
    min_iou: float = 0.2     # the least overlap of a strong box with an object's predicted box
    weak_min_iou: float = 0.5       # the least overlap of a weak box with a seen object
    tentative_min_iou: float = 0.3  # the least overlap of a box with a tentative object
    max_lost: int = 30       # frames a confirmed object may go unmatched and still be found
    colour_weight: float = 1.0  # weight of colour likeness beside overlap (0: boxes only)
    reid_likeness: float = 0.8  # the least colour likeness to find a lost object off its path
    reid_reach: float = 1.0     # how far off its path at most, in its own heights

    def for_scores(self, scores: Sequence[float]) -> "AssociationSettings":
        """These settings with the thresholds left open taken from a file's `scores`."""
        low, high, birth = score_thresholds(scores, self.min_score, self.high_score)
        return self._replace(min_score=low, high_score=high,
                             birth_score=birth if self.birth_score is None else self.birth_score)


# Where the thresholds sit in a detections file's own scores when none is given: a detector's
# scores are on a scale of its own (0..1, or -0.5..139), so they are read as ranks. The weakest
# 5 % are not used; the strongest 75 % are matched first and may start objects; an object is
# started a quarter of the way up from the strong threshold to the weak.
LOW_QUANTILE = 0.05
HIGH_QUANTILE = 0.25
BIRTH_SHARE = 0.25


def score_thresholds(scores: Sequence[float], min_score: Optional[float] = None,
                     high_score: Optional[float] = None) -> Tuple[float, float, float]:
    """(min_score, high_score, birth_score) for detections scored `scores`: the given ones,
    the others from the scores' ranks. A given `min_score` above the ranks' strong threshold
    raises it too: no box under `min_score` is used."""
    ranked = np.quantile(np.asarray(scores, float), [LOW_QUANTILE, HIGH_QUANTILE]) \
        if len(scores) else np.zeros(2)
    low = float(ranked[0]) if min_score is None else min_score
    high = max(float(ranked[1]), low) if high_score is None else max(high_score, low)
    return low, high, high + BIRTH_SHARE * (high - low)


def match(tracks: Sequence[BoxLike], boxes: Sequence[BoxLike], min_iou: float,
          bonus: Optional[np.ndarray] = None) -> Tuple[List[Tuple[int, int]], List[int]]:
    """The one-to-one pairs (track index, box index) of greatest total overlap (plus
    `bonus`, a matrix of the same shape, where given), each with an overlap of at least
    `min_iou`, and the indices of the boxes left without a track."""
    overlap = iou_matrix(tracks, boxes)
    allowed = overlap >= min_iou
    gain = overlap if bonus is None else overlap + bonus
    gain = np.where(allowed, gain, gain.min(initial=0.0) - 1.0)
    rows, cols = linear_sum_assignment(gain, maximize=True) if gain.size else ((), ())
    pairs = [(int(r), int(c)) for r, c in zip(rows, cols) if allowed[r, c]]
    taken = {c for _, c in pairs}
    return pairs, [i for i in range(len(boxes)) if i not in taken]


class _Object:
    """One object being followed: its motion, and how it has been matched."""

    __slots__ = ("id", "motion", "hits", "missed", "confirmed", "colours")

    def __init__(self, object_id: int, box: BoxLike, confirmed: bool):
        self.id = object_id
        self.motion = BoxMotion(box)
        self.hits = 1          # frames matched in a row
        self.missed = 0        # frames unmatched since the last match
        self.confirmed = confirmed
        self.colours: Optional[np.ndarray] = None

    def matched(self, box: BoxLike, colours: Optional[np.ndarray] = None) -> None:
        self.motion.correct(box)
        self._seen(colours)

    def found(self, box: BoxLike, colours: Optional[np.ndarray]) -> None:
        """Found again away from where it was expected: its motion starts anew there."""
        self.motion = BoxMotion(box)
        self._seen(colours)

    def _seen(self, colours: Optional[np.ndarray]) -> None:
        self.colours = appearance.blend(self.colours, colours)
        self.hits += 1
        self.missed = 0


class Association:
    """Gives each frame's detections object ids, frame after frame."""

    def __init__(self, settings: AssociationSettings = AssociationSettings(), first_id: int = 1):
        self.settings = settings
        # Thresholds left open take every box: all strong, all may start an object.
        self._low = -np.inf if settings.min_score is None else settings.min_score
        self._high = (self._low if settings.high_score is None
                      else max(settings.high_score, self._low))
        self._birth = self._high if settings.birth_score is None else settings.birth_score
        self._ids = itertools.count(first_id)
        self._objects: Dict[int, _Object] = {}  # by id, oldest first
        self._ended: Set[int] = set()
        self._frames = 0
        self._colours: Dict[int, Optional[np.ndarray]] = {}  # id(detection) -> its colours

    def assign(self, detections: Iterable[Detection],
               image: Optional[np.ndarray] = None) -> Dict[int, Detection]:
        """{object id: detection} for this frame, tentative objects included. With `image`
        (the frame) and a colour weight, strong boxes are also matched by their colours."""
        s = self.settings
        self._frames += 1
        kept = [d for d in detections if d.score >= self._low]
        strong = [d for d in kept if d.score >= self._high]
        weak = [d for d in kept if d.score < self._high]
        for o in self._objects.values():
            o.motion.predict()
        confirmed = [o for o in self._objects.values() if o.confirmed]
        tentative = [o for o in self._objects.values() if not o.confirmed]
        out: Dict[int, Detection] = {}

        self._colours = ({id(d): appearance.colour_histogram(image, d.box) for d in strong}
                         if image is not None and s.colour_weight else {})
        left = self._match(confirmed, strong, s.min_iou, out)
        left = self._find_lost([o for o in confirmed if o.id not in out and o.missed], left, out)
        unseen = [o for o in confirmed if o.id not in out and o.missed == 0]
        self._match(unseen, weak, s.weak_min_iou, out)
        left = self._match(tentative, left, s.tentative_min_iou, out)

        starting = self._frames <= s.min_hits
        for d in left:
            if d.score < self._birth:
                continue
            o = _Object(next(self._ids), d.box, starting)
            o.colours = self._colours.get(id(d))
            self._objects[o.id] = o
            out[o.id] = d
        self._settle(out)
        return out

    def _match(self, objects: List[_Object], boxes: List[Detection], min_iou: float,
               out: Dict[int, Detection]) -> List[Detection]:
        """Matches `objects` to `boxes` into `out`; returns the boxes left over. Where the
        boxes' colours were taken, likeness of colour adds to overlap."""
        colours = [self._colours.get(id(d)) for d in boxes]
        bonus = None
        if self._colours:
            bonus = self.settings.colour_weight * (
                appearance.likeness([o.colours for o in objects], colours) - 0.5)
        pairs, fresh = match([o.motion.box() for o in objects], [d.box for d in boxes], min_iou,
                             bonus)
        for t, b in pairs:
            objects[t].matched(boxes[b].box, colours[b])
            out[objects[t].id] = boxes[b]
        return [boxes[i] for i in fresh]

    def _find_lost(self, lost: List[_Object], boxes: List[Detection],
                   out: Dict[int, Detection]) -> List[Detection]:
        """Matches objects missed for a while to boxes that do not overlap their predicted
        box but lie within reach of it and show their colours; returns the boxes left."""
        s = self.settings
        if not lost or not boxes or not self._colours:
            return boxes
        colours = [self._colours.get(id(d)) for d in boxes]
        like = appearance.likeness([o.colours for o in lost], colours)
        centres = np.array([(d.box[0] + d.box[2] / 2, d.box[1] + d.box[3] / 2) for d in boxes])
        for i, o in enumerate(lost):
            x, y, w, h = o.motion.box()
            far = np.hypot(centres[:, 0] - x - w / 2, centres[:, 1] - y - h / 2)
            like[i, far > s.reid_reach * h] = 0.0
        rows, cols = linear_sum_assignment(like, maximize=True)
        taken = set()
        for r, c in zip(rows, cols):
            if like[r, c] >= s.reid_likeness:
                lost[r].found(boxes[c].box, colours[c])
                out[lost[r].id] = boxes[c]
                taken.add(c)
        return [d for i, d in enumerate(boxes) if i not in taken]

    def _settle(self, out: Dict[int, Detection]) -> None:
        """Counts this frame's misses, confirms, and lets go of the objects that ended."""
        s = self.settings
        self._ended = set()
        for o in self._objects.values():
            if o.id not in out:
                o.missed += 1
                o.hits = 0
            if not o.confirmed and o.hits >= s.min_hits:
                o.confirmed = True
            if o.missed and (not o.confirmed or o.missed > s.max_lost):
                self._ended.add(o.id)
        for object_id in self._ended:
            del self._objects[object_id]

    def tentative(self) -> Set[int]:
        """Objects not yet confirmed (after `assign`: the ones matched in this frame)."""
        return {o.id for o in self._objects.values() if not o.confirmed}

    def ended(self) -> Set[int]:
        """The objects let go in the last `assign`: tentative ones that missed a frame and
        confirmed ones missed for too long."""
        return set(self._ended)

    def filtered_box(self, object_id: int) -> BoxLike:
        """The filtered box of a live object (after `assign`: corrected when matched)."""
        return self._objects[object_id].motion.box()
