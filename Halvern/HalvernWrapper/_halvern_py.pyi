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
from typing import Any, List, Tuple, TypeAlias, Union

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
# applies to a value: keep, at_least_one, at_least_zero, margin, unit or ratio) and index in
# create's list (-1: not in the list, create keeps the default).
Setting: TypeAlias = Tuple[str, type, Union[bool, int, float], str, int]


def create(config: ConfigList, /) -> None:
    """Replaces the process's tracker with a new one using these settings: at least the twelve
    of the list's order (detect_track_failure, recover_track, stab_period,
    detect_fail_interval, min_obj_size, template_queue_size, status_queue_size,
    search_status_threshold, max_search_interval, knn_distance_ratio, detect_conf_threshold,
    detect_iou_threshold), then optionally later ones (left out: their defaults). A shorter
    list is an IndexError, an element of the wrong type a TypeError; both name what is
    expected."""


def init(frame: Frame, detections: RecordList, /) -> None:
    """Replaces every track with one per detection whose id is above every id accepted before
    (RuntimeError before create)."""


def add(frame: Frame, detections: RecordList, /) -> None:
    """Seeds further tracks, one per detection whose id is above every id accepted before:
    how objects that enter after the first frame are followed."""


def update(frame: Frame, detections: RecordList, /) -> RecordList:
    """Tracks one more frame; the detections (each with its mask) are matched to the tracks by
    id. Returns the detections followed by one record per track, with its status."""


def update_boxes(frame: Frame, detections: RecordList, /) -> RecordList:
    """As update, for detections whose mask is their box: the masks are not read, and the
    detections returned and the records of the tracks it feeds carry None as their mask."""


def purge(ids: IdList, /) -> RecordList:
    """Removes the tracks with these ids (those lost, say); returns the records of the rest."""


def settings() -> List[Setting]:
    """Every tracker setting, in the tracker's own order, as (name, type, default, bound, list
    index): the one table that halvern.track.settings orders into create's list."""
