"""Per-frame data shared by every metric: box overlaps and dense id indices."""

from typing import Dict, List, Mapping, NamedTuple, Sequence, Tuple, Union

import numpy as np
from scipy.optimize import linear_sum_assignment
from scipy.sparse import coo_matrix
from scipy.sparse.csgraph import connected_components

from ..boxes import EPS, iou_matrix

# Box pairs whose IoU is computed at once while looking for overlaps.
OVERLAP_BLOCK = 1 << 20


def overlaps(a: np.ndarray, b: np.ndarray):
    """(rows, cols, ious) of the pairs of boxes that overlap at all, by blocks of rows so that
    memory follows the overlapping pairs, not len(a) x len(b)."""
    step = max(1, OVERLAP_BLOCK // max(len(b), 1))
    found = [(np.empty(0, np.int64), np.empty(0, np.int64), np.empty(0))]
    for start in range(0, len(a), step):
        block = iou_matrix(a[start:start + step], b)
        rows, cols = np.nonzero(block)
        found.append((rows + start, cols, block[rows, cols]))
    return tuple(np.concatenate(parts) for parts in zip(*found))


class Frame(NamedTuple):
    """A group of the boxes of one frame; no box of the group overlaps a box outside it."""
    number: int
    gt: np.ndarray      # dense ground-truth indices of the objects in this group
    hyp: np.ndarray     # dense hypothesis indices
    iou: np.ndarray     # len(gt) x len(hyp)


def _members(labels: np.ndarray, groups: np.ndarray):
    """Per group, the positions whose label it is, in ascending order."""
    order = np.argsort(labels, kind="stable")
    sorted_labels = labels[order]
    starts = np.searchsorted(sorted_labels, groups)
    ends = np.searchsorted(sorted_labels, groups, "right")
    return [order[start:end] for start, end in zip(starts, ends)]


def split_frame(number: int, gt: np.ndarray, hyp: np.ndarray, g_boxes: np.ndarray,
                h_boxes: np.ndarray) -> List[Frame]:
    """The frame split where nothing overlaps: one group per set of boxes linked by overlaps,
    then one of the objects and one of the hypotheses that overlap nothing. Every metric pairs
    boxes only where they overlap, so the groups score as the whole frame does, and memory
    follows the groups, not the frame's objects x hypotheses. A frame small enough to hold
    whole (up to OVERLAP_BLOCK pairs) stays one group."""
    n, m = len(gt), len(hyp)
    if n * m <= OVERLAP_BLOCK:
        return [Frame(number, gt, hyp, iou_matrix(g_boxes, h_boxes))]
    rows, cols, ious = overlaps(g_boxes, h_boxes)
    links = coo_matrix((np.ones(rows.size), (rows, n + cols)), shape=(n + m, n + m))
    label = connected_components(links, directed=False)[1] if n + m else np.empty(0, np.int64)
    g_label, h_label = label[:n], label[n:]
    pair_label = g_label[rows]
    linked = np.unique(pair_label)
    frames = []
    for g_at, h_at, pairs in zip(_members(g_label, linked), _members(h_label, linked),
                                 _members(pair_label, linked)):
        iou = np.zeros((g_at.size, h_at.size))
        iou[np.searchsorted(g_at, rows[pairs]), np.searchsorted(h_at, cols[pairs])] = ious[pairs]
        frames.append(Frame(number, gt[g_at], hyp[h_at], iou))
    alone_g, alone_h = ~np.isin(g_label, linked), ~np.isin(h_label, linked)
    if alone_g.any():
        frames.append(Frame(number, gt[alone_g], hyp[:0], np.zeros((int(alone_g.sum()), 0))))
    if alone_h.any():
        frames.append(Frame(number, gt[:0], hyp[alone_h], np.zeros((0, int(alone_h.sum())))))
    return frames


def matched_above(iou: np.ndarray, threshold: float, bonus: Union[float, np.ndarray] = 0.0):
    """(rows, cols) of the one-to-one matching of largest summed score over the pairs that
    overlap by at least `threshold` (one EPS of tolerance); a pair scores its IoU plus its
    `bonus` (a number, or an array shaped like `iou`)."""
    score = np.where(iou >= threshold - EPS, iou + bonus, 0.0)
    rows, cols = linear_sum_assignment(score, maximize=True)
    keep = score[rows, cols] > EPS
    return rows[keep], cols[keep]


class Prepared(NamedTuple):
    frames: List[Frame]     # the groups of every frame, frames ascending
    gt_ids: List[int]   # dense index -> id in the ground-truth file
    hyp_ids: List[int]
    gt_count: np.ndarray   # boxes of each object over the sequence, by dense index
    hyp_count: np.ndarray  # boxes of each hypothesis

    @property
    def num_gt(self) -> int:
        return len(self.gt_ids)

    @property
    def num_hyp(self) -> int:
        return len(self.hyp_ids)

    @property
    def num_gt_boxes(self) -> int:
        return int(self.gt_count.sum())

    @property
    def num_hyp_boxes(self) -> int:
        return int(self.hyp_count.sum())

    def pair_keys(self, frame: Frame, rows: np.ndarray, cols: np.ndarray) -> np.ndarray:
        """One integer per (object, hypothesis) pair at (rows, cols) of a frame's IoU matrix,
        so that pairs can be counted and looked up over the sequence as plain numbers."""
        return frame.gt[rows] * self.num_hyp + frame.hyp[cols]

    def pairs_of(self, keys: np.ndarray) -> Tuple[np.ndarray, np.ndarray]:
        """The (objects, hypotheses) of pair keys."""
        objects, hyps = np.divmod(keys, max(self.num_hyp, 1))
        return objects, hyps


def _dense(ids: Dict[int, int], frame_ids: Sequence[int]) -> np.ndarray:
    return np.fromiter((ids.setdefault(i, len(ids)) for i in frame_ids),
                       dtype=np.int64, count=len(frame_ids))


def _ids(rows: Sequence, what: str, number: int) -> List[int]:
    """The ids of a frame's rows; ValueError for one that appears twice."""
    ids = [r[0] for r in rows]
    if len(set(ids)) != len(ids):
        dup = next(i for i in ids if ids.count(i) > 1)
        raise ValueError(f"{what}: id {dup} appears twice in frame {number}")
    return ids


def box_array(rows) -> np.ndarray:
    """The boxes (x, y, w, h) of rows (id, x, y, w, h, ...) as an n x 4 array."""
    return np.array([(r[1], r[2], r[3], r[4]) for r in rows], dtype=np.float64).reshape(-1, 4)


def prepare(gt: Mapping[int, Sequence], tracks: Mapping[int, Sequence]) -> Prepared:
    """Both inputs are {frame: [(id, x, y, w, h, ...), ...]}, as read_mot returns.
    Raises ValueError for an id that appears twice in one frame."""
    gt_index: Dict[int, int] = {}
    hyp_index: Dict[int, int] = {}
    frames = []
    for number in sorted(set(gt) | set(tracks)):
        g_rows, h_rows = gt.get(number, ()), tracks.get(number, ())
        g_ids, h_ids = _ids(g_rows, "ground truth", number), _ids(h_rows, "tracks", number)
        frames += split_frame(number, _dense(gt_index, g_ids), _dense(hyp_index, h_ids),
                              box_array(g_rows), box_array(h_rows))
    gt_count = np.zeros(len(gt_index), np.int64)
    hyp_count = np.zeros(len(hyp_index), np.int64)
    for frame in frames:
        gt_count[frame.gt] += 1
        hyp_count[frame.hyp] += 1
    return Prepared(frames, list(gt_index), list(hyp_index), gt_count, hyp_count)
