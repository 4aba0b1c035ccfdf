"""HOTA: the geometric mean of detection accuracy (DetA) and association accuracy
(AssA), averaged over localisation thresholds alpha = 0.05, 0.10, ..., 0.95.

Each frame is matched once for all thresholds: a linear assignment maximising, per
pair, IoU times the pair's global alignment (how much of the two trajectories
overlap over the whole sequence, in the Jaccard sense). A matched pair counts as a
true positive at every alpha not above its IoU.

Per alpha, the true positives, misses and false positives add up over sequences, and the
association accuracy is averaged weighted by the true positives (hota_rates).
"""

from typing import Any, Dict, Mapping, Sequence

import numpy as np
from scipy.optimize import linear_sum_assignment

from ..boxes import EPS
from .frames import Prepared

# The thresholds as the benchmark's evaluation spells them, so that each lies on the same
# float (0.15000000000000002, ...).
ALPHAS = np.arange(0.05, 0.99, 0.05)

# Per-alpha lists: the counts that add up over sequences, and the association accuracy.
PER_ALPHA = ("alpha_tp", "alpha_fn", "alpha_fp", "alpha_assa")


def _overlapping(seq: Prepared):
    """(frame, rows, cols) of the overlapping pairs of every frame that has some; found once
    for both passes below."""
    found = []
    for frame in seq.frames:
        rows, cols = np.nonzero(frame.iou > 0)
        if rows.size:
            found.append((frame, rows, cols))
    return found


def _global_alignment(seq: Prepared, overlaps):
    """Sorted pair keys and each pair's alignment score, for pairs that ever overlap.

    A pair's per-frame weight is its IoU divided by the overlap its two boxes share
    with all boxes of the frame (so ambiguous overlaps count for less); summed over
    frames it is a soft count of frames the two trajectories share."""
    keys, weights = [], []
    for frame, rows, cols in overlaps:
        s = frame.iou
        denom = s.sum(axis=0)[cols] + s.sum(axis=1)[rows] - s[rows, cols]
        keys.append(seq.pair_keys(frame, rows, cols))
        weights.append(s[rows, cols] / denom)
    if not keys:
        return np.empty(0, np.int64), np.empty(0)
    unique, inverse = np.unique(np.concatenate(keys), return_inverse=True)
    soft = np.bincount(inverse, weights=np.concatenate(weights))
    g, h = seq.pairs_of(unique)
    return unique, soft / (seq.gt_count[g] + seq.hyp_count[h] - soft)


def _matches(seq: Prepared, overlaps, keys, alignment):
    """Pair keys and IoU of every matched pair over all frames."""
    matched_keys, matched_iou = [], []
    for frame, rows, cols in overlaps:
        s = frame.iou
        score = np.zeros_like(s)
        score[rows, cols] = alignment[np.searchsorted(keys, seq.pair_keys(frame, rows, cols))]
        score[rows, cols] *= s[rows, cols]
        r, c = linear_sum_assignment(score, maximize=True)
        keep = s[r, c] > 0
        matched_keys.append(seq.pair_keys(frame, r[keep], c[keep]))
        matched_iou.append(s[r[keep], c[keep]])
    if not matched_keys:
        return np.empty(0, np.int64), np.empty(0)
    return np.concatenate(matched_keys), np.concatenate(matched_iou)


def hota(seq: Prepared) -> Dict[str, Any]:
    overlaps = _overlapping(seq)
    keys, alignment = _global_alignment(seq, overlaps)
    matched_keys, matched_iou = _matches(seq, overlaps, keys, alignment)
    tps, assas = [], []
    for alpha in ALPHAS:
        tp_keys = matched_keys[matched_iou >= alpha - EPS]
        tp = tp_keys.size
        # Each true positive scores the Jaccard overlap of its two trajectories' matches.
        pairs, together = np.unique(tp_keys, return_counts=True)
        g, h = seq.pairs_of(pairs)
        pair_score = together / (seq.gt_count[g] + seq.hyp_count[h] - together)
        tps.append(tp)
        assas.append(float((together * pair_score).sum()) / tp if tp else 0.0)
    num_gt_boxes, num_hyp_boxes = seq.num_gt_boxes, seq.num_hyp_boxes
    return hota_rates({"alpha_tp": tps, "alpha_fn": [num_gt_boxes - tp for tp in tps],
                       "alpha_fp": [num_hyp_boxes - tp for tp in tps], "alpha_assa": assas})


def hota_rates(counts: Mapping[str, Sequence[float]]) -> Dict[str, Any]:
    """The per-alpha lists with HOTA, DetA and AssA per alpha and their means over alpha (NaN
    where there is nothing at all to score)."""
    tp, fn, fp, ass = (np.asarray(counts[key], np.float64) for key in PER_ALPHA)
    result: Dict[str, Any] = {key: list(counts[key]) for key in PER_ALPHA}
    boxes = tp + fn + fp
    if not boxes.any():
        nan = float("nan")
        result.update(alpha_deta=[nan] * len(ALPHAS), alpha_hota=[nan] * len(ALPHAS),
                      hota=nan, deta=nan, assa=nan)
        return result
    det = tp / np.maximum(boxes, 1.0)
    both = np.sqrt(det * ass)
    result.update(alpha_deta=det.tolist(), alpha_hota=both.tolist(),
                  hota=float(both.mean()), deta=float(det.mean()), assa=float(ass.mean()))
    return result
