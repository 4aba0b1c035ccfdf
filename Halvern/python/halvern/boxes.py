"""Boxes (left, top, width, height) and their overlap, for the tracker and the metrics alike."""

from typing import Sequence

import numpy as np
import numpy.typing as npt

BoxLike = Sequence[float]  # x, y, width, height

# Float tolerance of the comparisons of overlaps: one machine epsilon, so that an overlap of
# exactly a threshold reaches it.
EPS = float(np.finfo(np.float64).eps)


def iou_matrix(a: npt.ArrayLike, b: npt.ArrayLike) -> np.ndarray:
    """IoU of every box in `a` (n x 4, left/top/width/height) with every box in `b` (m x 4).

    The arithmetic goes through the corners (right = left + width), as the benchmark's own
    evaluation does, so that overlaps on a threshold fall on the same side."""
    a = np.asarray(a, dtype=np.float64).reshape(-1, 4)
    b = np.asarray(b, dtype=np.float64).reshape(-1, 4)
    ax0, ay0 = a[:, 0:1], a[:, 1:2]
    ax1, ay1 = ax0 + a[:, 2:3], ay0 + a[:, 3:4]
    bx0, by0 = b[:, 0], b[:, 1]
    bx1, by1 = bx0 + b[:, 2], by0 + b[:, 3]
    iw = np.maximum(np.minimum(ax1, bx1) - np.maximum(ax0, bx0), 0.0)
    ih = np.maximum(np.minimum(ay1, by1) - np.maximum(ay0, by0), 0.0)
    inter = iw * ih
    area_a, area_b = (ax1 - ax0) * (ay1 - ay0), (bx1 - bx0) * (by1 - by0)
    union = area_a + area_b - inter
    # Boxes of zero area overlap nothing.
    inter[((area_a <= EPS) | (area_b <= EPS)) | (union <= EPS)] = 0.0
    return inter / np.where(union <= EPS, 1.0, union)


def iou(a: BoxLike, b: BoxLike) -> float:
    """IoU of two boxes; 0 when either is empty."""
    return float(iou_matrix(a, b)[0, 0])
