"""The video tracker, driven with NumPy frames and flat Python lists.

One tracker per process: `create` replaces it. Frames are BGR uint8 arrays (height x width x 3).

Detection and result lists share one layout: [n, s, record 0 ..., record n - 1 ...], n records
of stride s (10), each record being

    id: int, class_name: str, age: int, score: float, x: int, y: int, width: int, height: int,
    mask: a single-channel uint8 whole-frame array (read by update only; None in results when
          the track has none), status: int (16, 8 or 0 in results; ignored in detections).

Result lists hold the detections passed in followed by one record per track. Ids of seeded
objects must rise across the whole process: records whose id is not above every id accepted
before are ignored by init and add.
"""
from typing import Any, List, TypeAlias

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


def create(config: ConfigList, /) -> None:
    """Replaces the process's tracker with a new one using these settings."""


def init(frame: Frame, detections: RecordList, /) -> None:
    """Seeds one track per new detection (raises RuntimeError before create)."""


def add(frame: Frame, detections: RecordList, /) -> None:
    """Seeds further tracks, one per new detection."""


def update(frame: Frame, detections: RecordList, /) -> RecordList:
    """Tracks one more frame; the detections are matched to tracks by id. Returns the
    detections followed by one record per track."""


def update_boxes(frame: Frame, detections: RecordList, /) -> RecordList:
    """As update, for detections whose mask is their box: the masks are not read, and the
    detections returned and the records of the tracks it feeds carry None as their mask."""


def purge(ids: IdList, /) -> RecordList:
    """Removes the tracks with these ids; returns the records of the remaining tracks."""
