"""Identity measures: one global one-to-one matching of whole trajectories.

Pairing an object trajectory with a hypothesis trajectory makes every frame where
both exist and overlap enough an identity true positive; the rest of both are
identity misses and false positives. Minimising misses plus false positives over
all pairings is the same as maximising the summed overlap counts: a matching of
largest weight over the pairs that ever overlap (sparse, so memory follows the
overlapping pairs, not the number of ids squared).
"""

from typing import Dict, Mapping

import numpy as np
from scipy.sparse import coo_matrix
from scipy.sparse.csgraph import min_weight_full_bipartite_matching

from .frames import Prepared

# The counts that add up over sequences.
COUNTS = ("idtp", "idfn", "idfp")


def pair_counts(seq: Prepared, threshold: float):
    """Frames in which each (object, hypothesis) pair overlaps by at least `threshold`,
    for the pairs that ever do: (objects, hypotheses, counts). The comparison is exact, as
    in the benchmark's evaluation, which allows no tolerance here."""
    keys = [seq.pair_keys(frame, i, j)
            for frame in seq.frames
            for i, j in [np.nonzero(frame.iou >= threshold)]]
    if not keys:
        return (np.empty(0, np.int64),) * 3
    unique, counts = np.unique(np.concatenate(keys), return_counts=True)
    return (*seq.pairs_of(unique), counts)


def max_weight_matching(rows: np.ndarray, cols: np.ndarray, weights: np.ndarray):
    """The pairs (rows, cols) of a one-to-one matching of the given pairs (distinct, weights
    positive) whose summed weight is the largest, in memory proportional to the pairs.

    Every row gets a stand-in column and every column a stand-in row, so that a full
    matching always exists; a stand-in row may take the stand-in column of any row its own
    column could pair with. All edges cost `top`, a real pair `top` less its weight: every
    full matching has the same number of edges, so the cheapest is the heaviest."""
    row_ids, r = np.unique(rows, return_inverse=True)
    col_ids, c = np.unique(cols, return_inverse=True)
    n_rows, n_cols = row_ids.size, col_ids.size
    top = float(weights.max()) + 1.0
    own_rows, own_cols = np.arange(n_rows), np.arange(n_cols)
    graph = coo_matrix(
        (np.concatenate([top - weights, np.full(n_rows + n_cols + r.size, top)]),
         (np.concatenate([r, own_rows, n_rows + own_cols, n_rows + c]),
          np.concatenate([c, n_cols + own_rows, own_cols, n_cols + r]))),
        shape=(n_rows + n_cols, n_cols + n_rows)).tocsr()
    matched_rows, matched_cols = min_weight_full_bipartite_matching(graph)
    real = (matched_rows < n_rows) & (matched_cols < n_cols)
    return row_ids[matched_rows[real]], col_ids[matched_cols[real]]


def identity(seq: Prepared, threshold: float) -> Dict[str, float]:
    objects, hyps, counts = pair_counts(seq, threshold)
    idtp = 0
    if counts.size:
        # Only the pairs that ever overlap can gain from a pairing.
        weight = dict(zip(zip(objects.tolist(), hyps.tolist()), counts.tolist()))
        r, c = max_weight_matching(objects, hyps, counts.astype(np.float64))
        idtp = sum(weight[pair] for pair in zip(r.tolist(), c.tolist()))
    return identity_rates({"idtp": idtp, "idfn": seq.num_gt_boxes - idtp,
                           "idfp": seq.num_hyp_boxes - idtp})


def identity_rates(counts: Mapping[str, float]) -> Dict[str, float]:
    """The counts with IDF1, IDP and IDR."""
    idtp, idfn, idfp = (counts[key] for key in COUNTS)
    num_gt_boxes, num_hyp_boxes = idtp + idfn, idtp + idfp
    total = num_gt_boxes + num_hyp_boxes
    return {
        "idtp": idtp, "idfn": idfn, "idfp": idfp,
        "idf1": 2.0 * idtp / total if total else float("nan"),
        "idp": idtp / num_hyp_boxes if num_hyp_boxes else float("nan"),
        "idr": idtp / num_gt_boxes if num_gt_boxes else float("nan"),
    }
