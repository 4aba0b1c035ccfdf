"""One video's tracking session on the tracker of `_halvern_py`.

The tracker takes a new object only under an id above every id it accepted before in the
process. The session hides that: it gives each object of the detection file a tracker id of
its own (rising across the process), seeds new objects, feeds the known ones with their boxes
as their masks, and purges tracks that are lost for good, so that an object detected again
later starts a new track.
"""

import itertools
from typing import (Callable, Dict, Iterable, List, Mapping, NamedTuple, Optional, Sequence, Set,
                    Tuple, Union)

import numpy as np

import _halvern_py

from halvern.boxes import BoxLike

from .association import Association, AssociationSettings
from .settings import config_list
from .status import STATUS_LOST, STATUS_TRACKING

RECORD_SIZE = 10
CLASS_NAME = "object"

# Tracker ids in use anywhere in this process rise from here.
_tracker_ids = itertools.count(1)

Box = Tuple[int, int, int, int]  # x, y, width, height in whole pixels


class Detection(NamedTuple):
    box: Tuple[float, float, float, float]  # x, y, width, height as the file gives them
    score: float


class Track(NamedTuple):
    object_id: int  # the id of the detection file
    box: Box
    status: int
    age: int


def frame_box(box: Sequence[float], width: int, height: int) -> Optional[Box]:
    """The box rounded to whole pixels and cut to the frame; None when nothing is left."""
    x0, y0 = round(box[0]), round(box[1])
    x1, y1 = round(box[0] + box[2]), round(box[1] + box[3])
    x0, y0, x1, y1 = max(x0, 0), max(y0, 0), min(x1, width), min(y1, height)
    if x1 <= x0 or y1 <= y0:
        return None
    return x0, y0, x1 - x0, y1 - y0


def _records(entries: Sequence[Tuple[int, Box, float]]) -> list:
    """The record list of detections whose masks are their boxes (no mask is sent)."""
    out: list = [len(entries), RECORD_SIZE]
    for tracker_id, (x, y, w, h), score in entries:
        out += [tracker_id, CLASS_NAME, 0, float(score), x, y, w, h, None, 0]
    return out


def matched_boxes(tracks: Sequence[Track], detected: Mapping[int, Box]) -> Dict[int, Box]:
    """{object id: box} of the objects detected in a frame (`detected`: their boxes in the
    frame): the track's box where it follows its object, else the detection's own (a track is
    never lost while its object is seen)."""
    followed = {t.object_id: t.box for t in tracks if t.status == STATUS_TRACKING}
    return {object_id: followed.get(object_id) or box for object_id, box in detected.items()}


class TrackingSession:
    """Tracks one video: call `step` with each frame, in order, and its detections."""

    def __init__(self, settings: Optional[Mapping[str, object]] = None):
        _halvern_py.create(config_list(settings))
        self._tracker_id: Dict[int, int] = {}   # object id -> id of its live track
        self._object_id: Dict[int, int] = {}    # tracker id -> object id
        self._frames = 0
        self._seen: Set[int] = set()              # every object detected so far
        self.matched: Dict[int, Box] = {}         # the objects detected in the last frame

    def step(self, frame: np.ndarray, detections: Mapping[int, Detection]) -> List[Track]:
        """Runs one frame and returns its tracks: the live tracks after the frame, then the
        objects first seen in it (at their detected boxes), in object id order within each."""
        height, width = frame.shape[:2]
        fed, fresh = [], []
        detected: Dict[int, Box] = {}  # the boxes in the frame, each rounded and cut once
        for object_id in sorted(detections):
            detection = detections[object_id]
            box = frame_box(detection.box, width, height)
            if box is None:
                continue
            detected[object_id] = box
            if object_id in self._tracker_id:
                fed.append((object_id, box, detection.score))
            else:
                fresh.append((object_id, box, detection.score))

        tracks = self._update(frame, fed) if self._frames else []
        tracks += self._seed(frame, fresh)
        self._frames += 1
        self._purge([t for t in tracks if t.status == STATUS_LOST])
        self.matched = matched_boxes(tracks, detected)
        self._seen.update(self.matched)
        return tracks

    def _update(self, frame, fed) -> List[Track]:
        entries = [(self._tracker_id[o], box, score) for o, box, score in fed]
        # Each box is its detection's mask: no whole-frame array is made, sent or returned.
        result = _halvern_py.update_boxes(frame, _records(entries))
        count, stride = result[0], result[1]
        tracks = []
        for i in range(len(entries), count):
            r = result[2 + i * stride: 2 + i * stride + RECORD_SIZE]
            tracks.append(Track(self._object_id[r[0]], (r[4], r[5], r[6], r[7]), r[9], r[2]))
        live = {self._tracker_id[t.object_id] for t in tracks}
        missing = set(self._object_id) - live
        if missing:
            raise RuntimeError(f"the tracker has no track for ids {sorted(missing)}: another "
                               f"user of _halvern_py in this process took higher ids")
        return sorted(tracks, key=lambda t: t.object_id)

    def _seed(self, frame, fresh) -> List[Track]:
        if not fresh:
            return []
        entries = [(next(_tracker_ids), box, score) for _, box, score in fresh]
        (_halvern_py.add if self._frames else _halvern_py.init)(frame, _records(entries))
        for (object_id, _, _), (tracker_id, _, _) in zip(fresh, entries):
            self._tracker_id[object_id] = tracker_id
            self._object_id[tracker_id] = object_id
        return [Track(o, box, STATUS_TRACKING, 1) for o, box, _ in fresh]

    def reported(self) -> Set[int]:
        """The objects a tracks file reports: every one detected."""
        return set(self._seen)

    def drop(self, object_ids: Iterable[int]) -> None:
        """Ends the tracks of these objects now; their next detection starts a new track."""
        ids = [self._tracker_id.pop(o) for o in object_ids if o in self._tracker_id]
        for tracker_id in ids:
            del self._object_id[tracker_id]
        if ids:
            _halvern_py.purge(ids)

    def _purge(self, lost: List[Track]) -> None:
        self.drop(t.object_id for t in lost)


class AssociatingSession:
    """A tracking session fed with detections that carry no ids: call `step` with each frame
    and its detections; it returns the confirmed objects' tracks."""

    def __init__(self, tracker_settings: Optional[Mapping[str, object]] = None,
                 settings: AssociationSettings = AssociationSettings()):
        self._session = TrackingSession(tracker_settings)
        self._association = Association(settings)
        self._confirmed: Set[int] = set()  # every object confirmed so far
        self.matched: Dict[int, BoxLike] = {}  # the objects matched in the last frame

    def step(self, frame: np.ndarray, detections: Sequence[Detection]) -> List[Track]:
        assigned = self._association.assign(detections, frame)
        self._session.drop(self._association.ended())
        tracks = self._session.step(frame, assigned)
        tentative = self._association.tentative()
        self._confirmed.update(o for o in assigned if o not in tentative)
        # The association's filter follows its objects' boxes closer than the tracks do: it
        # is corrected with every box, the tracks' filters only with the boxes they accept.
        # Tentative objects are matched too: once confirmed, a file reports them from their
        # first frame.
        self.matched = {o: self._association.filtered_box(o) for o in assigned}
        return [t for t in tracks if t.object_id not in tentative]

    def reported(self) -> Set[int]:
        """The objects a tracks file reports: the ones confirmed."""
        return set(self._confirmed)


Pairs = Sequence[Tuple[int, Detection]]  # one frame's detections with their ids


def needs_association(frames: Mapping[int, Pairs]) -> bool:
    """Whether detections carry no usable identities: an id below 0, or one that repeats
    within a frame."""
    for pairs in frames.values():
        ids = [i for i, _ in pairs]
        if min(ids, default=0) < 0 or len(set(ids)) < len(ids):
            return True
    return False


class Session:
    """One video's session whatever the detections: `step` takes a frame and its detections
    with ids, and returns the frame's tracks; `matched` then holds the boxes of the objects
    detected in that frame, and `reported()` the objects a tracks file reports. With
    association the detections' ids are ignored and the association gives them."""

    def __init__(self, settings: Optional[Mapping[str, object]] = None, associate: bool = False,
                 association: AssociationSettings = AssociationSettings()):
        self._inner: Union[AssociatingSession, TrackingSession] = (
            AssociatingSession(settings, association) if associate
            else TrackingSession(settings))

    def step(self, frame: np.ndarray, pairs: Pairs) -> List[Track]:
        if isinstance(self._inner, AssociatingSession):
            return self._inner.step(frame, [d for _, d in pairs])
        return self._inner.step(frame, dict(pairs))

    @property
    def matched(self) -> Mapping[int, BoxLike]:
        return self._inner.matched

    def reported(self) -> Set[int]:
        return self._inner.reported()


def open_session(settings: Optional[Mapping[str, object]] = None, associate: bool = False,
                 association: AssociationSettings = AssociationSettings()
                 ) -> Callable[[np.ndarray, Pairs], List[Track]]:
    """A new session as one step function: (frame, its detections with ids) -> tracks."""
    return Session(settings, associate, association).step
