"""The peers' one-to-one matching of tracks to boxes by overlap (SciPy's assignment)."""

from typing import List, Optional, Sequence, Tuple

import numpy as np
from scipy.optimize import linear_sum_assignment

from halvern.boxes import BoxLike, iou_matrix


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
