"""Runs the trackers over a video's frames with given detections and keeps every state.

Two ways in: the list API (`_halvern_py.create/init/add/update_boxes/purge`), fed with
detections that carry their object's id, as the dropout experiment's detector gives them; and
halvern-track itself, which reads no ids and writes the tracks file a user gets.
"""

import itertools
import os
import tempfile
from typing import Dict, List, Mapping, Optional, Sequence, Tuple

import cv2
import numpy as np

from halvern.mot_io import write_mot
from halvern.track.status import STATUS_LOST, STATUS_TRACKING

from .records import Box, Frames, TrackFrames, TrackState
from .tool_run import run_halvern_track

RECORD_SIZE = 10
CLASS_NAME = "object"

# The list API takes a new track only under an id above every id it accepted before in the
# process, a new create included: the tracker ids of every run rise from here.
_tracker_ids = itertools.count(1)

PixelBox = Tuple[int, int, int, int]  # x, y, width, height in whole pixels


def read_frames(path: str, count: int) -> List[np.ndarray]:
    """The first `count` frames of a video (all when it is shorter), as BGR arrays."""
    capture = cv2.VideoCapture(path)
    try:
        if not capture.isOpened():
            raise OSError(f"video '{path}' cannot be opened")
        frames: List[np.ndarray] = []
        while len(frames) < count:
            ok, frame = capture.read()
            if not ok:
                break
            frames.append(frame)
    finally:
        capture.release()
    if not frames:
        raise OSError(f"video '{path}' has no readable frame")
    return frames


def frame_box(box: Box, width: int, height: int) -> Optional[PixelBox]:
    """The box rounded to whole pixels and cut to the frame; None when nothing is left."""
    x0, y0 = max(round(box.x), 0), max(round(box.y), 0)
    x1, y1 = min(round(box.x + box.w), width), min(round(box.y + box.h), height)
    if x1 <= x0 or y1 <= y0:
        return None
    return x0, y0, x1 - x0, y1 - y0


def _records(entries: Sequence[Tuple[int, PixelBox]]) -> list:
    """The record list of detections whose masks are their boxes (no mask is sent)."""
    out: list = [len(entries), RECORD_SIZE]
    for tracker_id, (x, y, w, h) in entries:
        out += [tracker_id, CLASS_NAME, 0, 1.0, x, y, w, h, None, 0]
    return out


class ListDriver:
    """One run of the list API: `step` takes a frame and its detections (with their objects'
    ids) and returns the frame's tracks under those ids. A new object is seeded under a fresh
    tracker id; a track given up is purged, so the object's next detection starts a new one."""

    def __init__(self, settings: Mapping[str, object]):
        # Imported here: the rest of the experiments does without the compiled module.
        import _halvern_py
        from halvern.track.settings import config_list

        self._api = _halvern_py
        self._api.create(config_list(settings))
        self._tracker_id: Dict[int, int] = {}  # object id -> id of its live track
        self._object_id: Dict[int, int] = {}   # tracker id -> object id
        self._started = False                  # init has seeded the first tracks

    def step(self, frame: np.ndarray, detections: Sequence[Box]) -> List[TrackState]:
        height, width = frame.shape[:2]
        fed: List[Tuple[int, PixelBox]] = []
        fresh: List[Tuple[int, PixelBox]] = []
        for b in sorted(detections, key=lambda b: b.id):
            box = frame_box(b, width, height)
            if box is not None:
                (fed if b.id in self._tracker_id else fresh).append((b.id, box))
        tracks = self._update(frame, fed) if self._started else []
        tracks += self._seed(frame, fresh)
        lost = [self._tracker_id.pop(t.object_id) for t in tracks if t.status == STATUS_LOST]
        if lost:
            for tracker_id in lost:
                del self._object_id[tracker_id]
            self._api.purge(lost)
        return tracks

    def _update(self, frame: np.ndarray, fed: Sequence[Tuple[int, PixelBox]]
                ) -> List[TrackState]:
        # Each box is its detection's mask: no whole-frame array is made or sent.
        result = self._api.update_boxes(frame, _records(
            [(self._tracker_id[o], box) for o, box in fed]))
        count, stride = result[0], result[1]
        tracks = []
        for i in range(len(fed), count):
            r = result[2 + i * stride: 2 + i * stride + RECORD_SIZE]
            tracks.append(TrackState(self._object_id[r[0]], (r[4], r[5], r[6], r[7]), r[9]))
        return sorted(tracks, key=lambda t: t.object_id)

    def _seed(self, frame: np.ndarray, fresh: Sequence[Tuple[int, PixelBox]]
              ) -> List[TrackState]:
        if not fresh:
            return []
        entries = [(next(_tracker_ids), box) for _, box in fresh]
        (self._api.add if self._started else self._api.init)(frame, _records(entries))
        self._started = True
        for (object_id, _), (tracker_id, _) in zip(fresh, entries):
            self._tracker_id[object_id] = tracker_id
            self._object_id[tracker_id] = object_id
        return [TrackState(o, box, STATUS_TRACKING) for o, box in fresh]


def run_tracker(frames: Sequence[np.ndarray], detections: Frames,
                settings: Mapping[str, object]) -> TrackFrames:
    """Tracks frames 1..len(frames) through the list API with `settings` and returns
    {frame: [TrackState, ...]}: every track it reports in that frame, whatever its status (a
    track given up appears once)."""
    driver = ListDriver(settings)
    return {number: driver.step(frame, detections.get(number, []))
            for number, frame in enumerate(frames, start=1)}


def run_tool(video: str, frames: int, detections: Mapping[int, Sequence[Sequence[float]]],
             options: Sequence[str] = ()) -> TrackFrames:
    """The tracks file halvern-track writes for the first `frames` frames of `video` given
    these boxes ({frame: [(x, y, w, h[, score]), ...]}; without scores every box counts as
    strong), as {frame: [TrackState, ...]}, every box tracking."""
    with tempfile.TemporaryDirectory(prefix="halvern-experiment-") as work_dir:
        path = os.path.join(work_dir, "detections.txt")
        write_mot(path, {f: [(-1, *b) for b in bs] for f, bs in detections.items()
                         if f <= frames})
        rows, _ = run_halvern_track(video, path, work_dir,
                                    ["--max-frames", str(frames), *options])
    return {f: [TrackState(b.id, (b.x, b.y, b.w, b.h), STATUS_TRACKING) for b in rows.get(f, [])]
            for f in range(1, frames + 1)}
