"""The video tracker, driven with NumPy frames and flat Python lists.

One tracker per process: `create` makes it (and replaces an earlier one). Frames are BGR uint8
arrays (height x width x 3). `halvern.track.settings.config_list()` makes create's list.

Detection and result lists share one layout: [n, s, record 0 ..., record n - 1 ...], n records
of stride s (10), each record being

    id: int, class_name: str, age: int, score: float, x: int, y: int, width: int, height: int,
    mask: a single-channel uint8 whole-frame array (height x width; non-zero where the object
          is, so 0/1 and 0/255 masks both work), read by update only (any value in init and
          add); None in results when the track has none,
    status: int (16 tracking, 8 searching, 0 lost in results; ignored in detections).

Result lists hold the detections passed in followed by one record per track. Ids of seeded
objects must rise across the whole process, a new create included: records whose id is not
above every id accepted before are ignored by init and add, with a UserWarning.
"""
from collections.abc import Sequence
from typing import Any, Callable, Dict, List, Optional, Tuple, TypeAlias, Union

import numpy as np
import numpy.typing as npt

# A BGR uint8 frame, height x width x 3.
Frame: TypeAlias = npt.NDArray[np.uint8]
# [n, s, then n records of s elements]; elements typed by position, hence Any.
RecordList: TypeAlias = List[Any]
# The settings in list order: detect_track_failure (bool), recover_track (bool),
# stab_period, detect_fail_interval, min_obj_size, template_queue_size, status_queue_size
# (int), search_status_threshold (float), max_search_interval (int), knn_distance_ratio,
# detect_conf_threshold, detect_iou_threshold (float).
ConfigList: TypeAlias = List[Any]
# Ids of tracks.
IdList: TypeAlias = List[int]
# One tracker setting: name, type (bool, int or float), designed default, bound (what create
# applies to a value: keep, at_least_one, at_least_zero, margin, unit or ratio), index in
# create's list (-1: not in the list, create keeps the default) and check (the values that make
# sense, which a Tracker refuses others of: any, at_least_zero, at_least_one, unit, open_unit,
# margin or number).
Setting: TypeAlias = Tuple[str, type, Union[bool, int, float], str, int, str]


def create(config: ConfigList, /) -> None:
    """Replaces the process's tracker with a new one using these settings: at least the twelve
    of the list's order (detect_track_failure, recover_track, stab_period,
    detect_fail_interval, min_obj_size, template_queue_size, status_queue_size,
    search_status_threshold, max_search_interval, knn_distance_ratio, detect_conf_threshold,
    detect_iou_threshold), then optionally later ones (left out: their defaults). A shorter
    list is an IndexError, an element of the wrong type a TypeError; both name what is
    expected."""


def init(frame: Frame, detections: RecordList, /) -> None:
    """Replaces every track with one per detection whose id is above every id accepted before.

    Before create, init, add, update, update_boxes and purge raise RuntimeError("Controller
    not initialized"), its note saying to call create first. A record list whose header (record
    count, stride) claims more records than the list holds is a ValueError; an element of the
    wrong type (of a record list, or of purge's ids) a TypeError naming the element, what it
    takes and what it got. Either way nothing changes."""


def add(frame: Frame, detections: RecordList, /) -> None:
    """Seeds further tracks, one per detection whose id is above every id accepted before:
    how objects that enter after the first frame are followed. Errors as for init."""


def update(frame: Frame, detections: RecordList, /) -> RecordList:
    """Tracks one more frame; the detections (each with its mask) are matched to the tracks by
    id. Returns the detections followed by one record per track, with its status. Errors as
    for init."""


def update_boxes(frame: Frame, detections: RecordList, /) -> RecordList:
    """As update, for detections whose mask is their box: the masks are not read, and the
    detections returned and the records of the tracks it feeds carry None as their mask."""


def purge(ids: IdList, /) -> RecordList:
    """Removes the tracks with these ids (those lost, say); returns the records of the rest.
    Errors as for init."""


def settings() -> List[Setting]:
    """Every tracker setting, in the tracker's own order, as (name, type, default, bound, list
    index, check): the one table that halvern.track.settings orders into create's list."""


class Tracker:
    """A tracker of a detector's boxes, which carry no ids: each frame's boxes are matched to
    the objects being followed (by overlap with their predicted boxes and likeness of colour),
    objects missed for a while are found again by their colours, and a box no object takes
    starts a new object, reported once matched in `min_hits` frames in a row. With
    `compensate_camera_motion` the camera's motion between frames is estimated from the images
    and applied to every prediction.

    Ids start at 1 in each tracker and stay dense (given when an object is confirmed). Each
    tracker has its own settings and state: two trackers in one process share nothing."""

    def __init__(self, **settings: Union[bool, int, float]) -> None:
        """A tracker with these settings (names as `settings()` lists them: `high_score`,
        `min_score`, `min_hits`, `max_lost`, `colour_weight`, `compensate_camera_motion`, ...)
        on top of their defaults. An unknown name or a value of the wrong type is a TypeError;
        a value that makes no sense for its setting (a negative count, a share above 1) is a
        ValueError."""

    def update(self, frame: Optional[Frame], detections: npt.ArrayLike) -> npt.NDArray[np.float64]:
        """Tracks one more frame. `frame` is the BGR uint8 image (None: boxes only, no colours
        and no camera motion); `detections` an N x 5 or N x 6 array of x1, y1, x2, y2, score
        [, class] in frame pixels (any empty array: none). Returns an M x 8 array, one row per
        confirmed object matched in this frame: x1, y1, x2, y2 (its filtered box), id, score
        and class of its detection, and the index of that detection in `detections`."""

    @property
    def camera_motion(self) -> npt.NDArray[np.float64]:
        """The camera's motion estimated in the last frame, as the 2 x 3 map from the previous
        frame's pixels to this frame's (the identity without compensation)."""


class Detector:
    """An ONNX object detector run through OpenCV's DNN module, for models with the output
    layout of the common YOLO exports: [1, N, 5 + C] (cx, cy, w, h, objectness, C class scores;
    the score is objectness x class score) or [1, 4 + C, N] (cx, cy, w, h, C class scores), in
    the model's input pixels. Each frame is letterboxed into the model's input as those models
    were trained (aspect kept, even grey padding, RGB scaled to [0, 1]); the boxes found are
    mapped back to the frame, clipped to it, filtered by class and score, and overlaps within a
    class are removed (NMS)."""

    def __init__(self, model: str, input_size: tuple[int, int] | None = None,
                 classes: Sequence[int] | None = (0,), score: float = 0.25,
                 nms_iou: float = 0.45, layout: str = "auto") -> None:
        """Loads `model` (an ONNX file) and runs it once. `input_size` is (width, height); None
        takes the model's, which must then be fixed. `classes` are the class ids kept (None:
        all); `score` the least score kept, above 0 and at most 1; `nms_iou` the overlap above
        which the worse of two boxes of one class is dropped. `layout` is "auto" (told from the
        output's shape: the longer axis is the boxes'), "rows" ([1, N, 5 + C]) or "columns"
        ([1, 4 + C, N]). Settings out of range are a ValueError; a model that cannot be read,
        loaded or run by this OpenCV, whose input size is unknown, or that lacks a class asked
        for is a RuntimeError whose message says what to change."""

    def detect(self, frame: Frame, /) -> npt.NDArray[np.float32]:
        """The detections of one frame (BGR uint8, height x width x 3; grey and BGRA arrays are
        converted) as an N x 6 float32 array, best score first: x1, y1, x2, y2 in frame pixels,
        score, class. Runs without the interpreter lock."""

    @property
    def input_size(self) -> tuple[int, int]:
        """The model's input size, (width, height)."""


class VideoSource:
    """The frames of a video file, a folder of images (or its img1/ folder), a printf pattern
    such as img1/%06d.jpg, a stream URL or a camera index, opened for `track_video`. The first
    frame is read at once, so a source that cannot be read fails here."""

    def __init__(self, location: str, first_frame: int = 1, max_frames: int = 0) -> None:
        """Opens `location` at its frame `first_frame` (counted from 1), to give at most
        `max_frames` frames (0: all). RuntimeError names what cannot be read, and why."""

    @property
    def fps(self) -> float:
        """Frames per second: the container's, a folder's seqinfo.ini, or 25."""

    @property
    def size(self) -> Tuple[int, int]:
        """(width, height) of the frames."""

    @property
    def expected_frames(self) -> int:
        """The frames this source should give from its first frame on (max_frames included);
        -1 where unknown (a stream)."""

    @property
    def claimed_frames(self) -> int:
        """The frames its container or folder claims in all; -1 where unknown."""

    @property
    def live(self) -> bool:
        """Whether it is a camera or a stream, which cannot be read ahead."""

    @property
    def description(self) -> str:
        """What the source is, in words."""


def track_video(source: VideoSource, detections: Optional[npt.ArrayLike] = None,
                settings: Dict[str, Union[bool, int, float]] = {},
                annotated: Optional[str] = None, detector: Optional[Detector] = None,
                progress: Optional[Callable[[int], object]] = None) -> Dict[str, Any]:
    """Tracks the frames of `source` from where it stands to its end with a `Tracker` of these
    `settings`. Each frame's boxes come from `detections` (a D x 7 array of frame, x, y,
    width, height, score, class; frames as the source numbers them, from 1) or from
    `detector`, run on the frame. With `annotated` (.mp4 or .avi) the frames are also written
    with the confirmed objects drawn. Decoding runs on a thread of its own, beside tracking.
    `progress` is called after each frame with the frames done; Ctrl-C (or an exception of
    `progress`) stops the run and is raised.

    Returns {"frames", "last_frame", "ended_early" (the source gave fewer frames than its
    container claims), "annotated_note", "rows": R x 8 (frame, object, x, y, width, height,
    score, class) of every object matched in each frame, tentative ones included, "ids": K x 2
    (object, id) of the objects confirmed, "camera": F x 6, each frame's camera motion (the
    2 x 3 map from the previous frame's pixels, row by row; the identity without
    compensation), "detected": the detector's boxes as `detections` lays them out}."""
