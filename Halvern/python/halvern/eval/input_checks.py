"""Inputs that score without an error but are likely a mistake: an empty ground truth or
tracks file, and the two given the wrong way round.

A ground truth marks each object to find with conf 1 (0: a row to ignore); a tracker's or a
detector's output holds scores, or -1, in that column. A tracker also finds fewer boxes than
the ground truth holds far more often than more.
"""

from typing import List, Mapping, Optional, Sequence

import numpy as np

OBJECT_CONF, IGNORED_CONF = 1.0, 0.0


def _confs(frames: Mapping[int, Sequence]) -> np.ndarray:
    # A row of five values (id and box) has no conf: -1, the format's "none".
    return np.array([box[5] if len(box) > 5 else -1.0 for boxes in frames.values()
                     for box in boxes], np.float64)


def _like_ground_truth(confs: np.ndarray) -> bool:
    return bool(np.isin(confs, (OBJECT_CONF, IGNORED_CONF)).all())


def swap_reasons(gt: Mapping[int, Sequence], tracks: Mapping[int, Sequence]) -> List[str]:
    """Why the ground truth `gt` looks like a tracker's output, and `tracks` like a ground
    truth; empty when nothing suggests it. Rows are (id, x, y, w, h, conf, ...)."""
    gt_confs, track_confs = _confs(gt), _confs(tracks)
    if not gt_confs.size or not track_confs.size:
        return []
    if not (gt_confs == OBJECT_CONF).any():
        return [f"no row of the ground truth has conf 1, which marks an object to find "
                f"(its first conf is {gt_confs[0]:g})"]
    if not _like_ground_truth(gt_confs):
        score = gt_confs[~np.isin(gt_confs, (OBJECT_CONF, IGNORED_CONF))][0]
        return [f"the ground truth's conf column holds scores such as {score:g}, where a "
                f"ground truth has only 0 and 1"]
    if gt_confs.size < track_confs.size and _like_ground_truth(track_confs):
        return [f"the ground truth has fewer rows ({gt_confs.size}) than the tracks "
                f"({track_confs.size}), whose conf column holds only 0 and 1 as a ground "
                f"truth's does"]
    return []


def input_warnings(gt: Mapping[int, Sequence], tracks: Mapping[int, Sequence], gt_name: str,
                   tracks_name: Optional[str]) -> List[str]:
    """The warnings about a sequence's ground truth and tracks, as read from their files
    (`tracks_name` None: tracks not read from a file, such as a missing one scored empty)."""
    if not gt:
        return [f"the ground truth {gt_name} has no rows: every box of the tracks counts as a "
                f"false positive"]
    if not tracks:
        return [] if tracks_name is None else [
            f"the tracks {tracks_name} have no rows: every object counts as missed"]
    return [f"are the ground truth and the tracks swapped (the ground truth comes first)? "
            f"{reason}" for reason in swap_reasons(gt, tracks)]
