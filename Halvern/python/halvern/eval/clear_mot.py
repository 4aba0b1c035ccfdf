"""CLEAR MOT counts: per-frame matching, misses, false positives, identity switches,
fragmentations and the mostly tracked / lost split.

A frame's matching first keeps the pairs matched in the last frame that had both objects and
hypotheses (a bonus far above any overlap), then takes the largest summed overlap among pairs
overlapping by at least the threshold. An identity switch is an object matched to another
hypothesis than the one it was last matched to, however long ago; a fragmentation is an
object's tracking that starts again after that frame left it unmatched.
"""

import itertools
from typing import Dict, List, Mapping

import numpy as np

from .frames import Frame, Prepared, matched_above

NO_MATCH = -1
MOSTLY_TRACKED = 0.8  # tracked in more than this share of its frames
MOSTLY_LOST = 0.2     # tracked in less than this share
CONTINUATION_BONUS = 1000.0

# The counts that add up over sequences; the rates follow from them (clear_rates).
COUNTS = ("num_gt_boxes", "num_track_boxes", "matches", "fp", "fn", "id_switches",
          "fragmentations", "gt", "mt", "pt", "ml", "distance_sum")


def _match_group(frame: Frame, last_step: np.ndarray, threshold: float):
    """Matched (objects, hypotheses, IoUs) of a group of boxes of one frame."""
    continued = frame.hyp[np.newaxis, :] == last_step[frame.gt][:, np.newaxis]
    rows, cols = matched_above(frame.iou, threshold, CONTINUATION_BONUS * continued)
    return frame.gt[rows], frame.hyp[cols], frame.iou[rows, cols]


def _match_frame(groups: List[Frame], last_step: np.ndarray, threshold: float):
    found = [_match_group(f, last_step, threshold) for f in groups if f.gt.size and f.hyp.size]
    if not found:
        return np.empty(0, np.int64), np.empty(0, np.int64), np.empty(0)
    return tuple(np.concatenate(parts) for parts in zip(*found))


def clear_mot(seq: Prepared, threshold: float) -> Dict[str, float]:
    last_ever = np.full(seq.num_gt, NO_MATCH, np.int64)  # for identity switches
    last_step = np.full(seq.num_gt, NO_MATCH, np.int64)  # for matching and fragmentations
    tracked = np.zeros(seq.num_gt, np.int64)
    starts = np.zeros(seq.num_gt, np.int64)  # times an object's tracking (re)starts
    switches = matches = 0
    distance = 0.0
    step_matched = np.empty(0, np.int64)

    for _, same_frame in itertools.groupby(seq.frames, key=lambda f: f.number):
        groups = list(same_frame)
        # A frame without objects or without hypotheses leaves the matching state alone.
        if not any(f.gt.size for f in groups) or not any(f.hyp.size for f in groups):
            continue
        g, h, iou = _match_frame(groups, last_step, threshold)
        before = last_ever[g]
        switches += int(((before != NO_MATCH) & (before != h)).sum())
        starts[g[last_step[g] == NO_MATCH]] += 1
        last_ever[g] = h
        last_step[step_matched] = NO_MATCH
        last_step[g] = h
        step_matched = g
        tracked[g] += 1
        matches += int(g.size)
        distance += float((1.0 - iou).sum())

    present = seq.gt_count
    share = np.divide(tracked, present, out=np.zeros(seq.num_gt), where=present > 0)
    mostly_tracked = int((share > MOSTLY_TRACKED).sum())
    partly = int((share >= MOSTLY_LOST).sum()) - mostly_tracked
    num_gt_boxes, num_hyp_boxes = seq.num_gt_boxes, seq.num_hyp_boxes
    counts = {
        "num_gt_boxes": num_gt_boxes, "num_track_boxes": num_hyp_boxes, "matches": matches,
        "fp": num_hyp_boxes - matches, "fn": num_gt_boxes - matches,
        "id_switches": switches, "fragmentations": int(np.maximum(starts - 1, 0).sum()),
        "gt": seq.num_gt, "mt": mostly_tracked, "pt": partly,
        "ml": seq.num_gt - mostly_tracked - partly, "distance_sum": distance,
    }
    return clear_rates(counts)


def clear_rates(counts: Mapping[str, float]) -> Dict[str, float]:
    """The counts with recall, precision, MOTA and MOTP (mean 1 - IoU of the matches)."""
    result = {key: counts[key] for key in COUNTS}
    matches, num_gt_boxes = counts["matches"], counts["num_gt_boxes"]
    errors = counts["fn"] + counts["fp"] + counts["id_switches"]
    result.update(recall=_ratio(matches, num_gt_boxes),
                  precision=_ratio(matches, counts["num_track_boxes"]),
                  mota=1.0 - _ratio(errors, num_gt_boxes),
                  motp=_ratio(counts["distance_sum"], matches))
    return result


def _ratio(num: float, den: float) -> float:
    return num / den if den else float("nan")
