"""Where the score thresholds sit in a detections file's own scores when none is given.

A detector's scores are on a scale of its own (0..1, or -0.5..139), so they are read as
ranks. The weakest 5 % are not used; the strongest 75 % are matched first and may start
objects; an object is started a quarter of the way up from the strong threshold to the weak
(the tracker's `birth_share`).
"""

from typing import Optional, Sequence, Tuple

import numpy as np

LOW_QUANTILE = 0.05
HIGH_QUANTILE = 0.25
BIRTH_SHARE = 0.25


def score_thresholds(scores: Sequence[float], min_score: Optional[float] = None,
                     high_score: Optional[float] = None) -> Tuple[float, float, float]:
    """(min_score, high_score, birth_score) for detections scored `scores`: the given ones,
    the others from the scores' ranks. A given `min_score` above the ranks' strong threshold
    raises it too: no box under `min_score` is used."""
    ranked = np.quantile(np.asarray(scores, float), [LOW_QUANTILE, HIGH_QUANTILE]) \
        if len(scores) else np.zeros(2)
    low = float(ranked[0]) if min_score is None else min_score
    high = max(float(ranked[1]), low) if high_score is None else max(high_score, low)
    return low, high, high + BIRTH_SHARE * (high - low)
