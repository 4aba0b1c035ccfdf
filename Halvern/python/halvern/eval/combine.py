"""Figures of several sequences taken together, as the benchmark combines them: every count
adds up and every rate is computed again from the sums. For HOTA the true positives, misses
and false positives add up per alpha, and the association accuracy is the average of the
sequences' weighted by their true positives at that alpha."""

from typing import Any, Dict, Mapping, Sequence

import numpy as np

from .clear_mot import COUNTS as CLEAR_COUNTS
from .clear_mot import clear_rates
from .hota import ALPHAS, hota_rates
from .identity import COUNTS as IDENTITY_COUNTS
from .identity import identity_rates


def combine(results: Sequence[Mapping[str, Any]]) -> Dict[str, Any]:
    """One result from the results of `evaluate` for several sequences (with the same IoU
    threshold). No sequence at all gives the figures of nothing: NaN rates."""
    def total(key: str):
        return sum((r[key] for r in results), 0)

    def per_alpha(key: str) -> np.ndarray:
        return sum((np.asarray(r[key], np.float64) for r in results), np.zeros(len(ALPHAS)))

    combined: Dict[str, Any] = {}
    combined.update(clear_rates({key: total(key) for key in CLEAR_COUNTS}))
    combined.update(identity_rates({key: total(key) for key in IDENTITY_COUNTS}))
    tp = per_alpha("alpha_tp")
    weighted = sum((np.asarray(r["alpha_assa"]) * np.asarray(r["alpha_tp"]) for r in results),
                   np.zeros(len(ALPHAS)))
    combined.update(hota_rates({"alpha_tp": tp.tolist(), "alpha_fn": per_alpha("alpha_fn").tolist(),
                                "alpha_fp": per_alpha("alpha_fp").tolist(),
                                "alpha_assa": (weighted / np.maximum(tp, 1.0)).tolist()}))
    thresholds = {r.get("iou_threshold") for r in results}
    if len(thresholds) == 1:
        combined["iou_threshold"] = thresholds.pop()
    return combined
