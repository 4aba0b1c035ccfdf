"""What the benchmark counts: which ground-truth rows are people to find, and which tracker
boxes are neither right nor wrong.

- MOT15 (10 fields): a ground-truth row whose conf is 0 is ignored (removed). Nothing else.
- MOT16, MOT17, MOT20 (9 fields, with class and visibility): in each frame the tracker boxes
  are matched one to one with all ground-truth boxes, whatever their class (largest summed IoU
  over pairs of IoU >= 0.5); a tracker box matched to a distractor is removed. Then only
  pedestrians with conf other than 0 stay in the ground truth. Visibility plays no part: an
  occluded pedestrian still counts.

A class must be a whole number of the benchmark's list.
"""

from typing import Dict, List, Mapping, Optional, Sequence, Tuple

import numpy as np

from ..mot_io import MotBox, MotFrames
from .frames import box_array, matched_above, split_frame

MOT15, MOT16, MOT17, MOT20 = "MOT15", "MOT16", "MOT17", "MOT20"
BENCHMARKS = (MOT15, MOT16, MOT17, MOT20)

PEDESTRIAN = 1
CLASSES = range(1, 14)  # pedestrian, person on vehicle, car, ..., crowd
# Person on vehicle, static person, distractor, reflection; MOT20 adds non-motorized vehicle.
DISTRACTORS = {MOT16: {2, 7, 8, 12}, MOT17: {2, 7, 8, 12}, MOT20: {2, 6, 7, 8, 12}}
DISTRACTOR_IOU = 0.5


def check_benchmark(benchmark: str) -> None:
    """ValueError unless `benchmark` is one of BENCHMARKS."""
    if benchmark not in BENCHMARKS:
        raise ValueError(f"unknown benchmark '{benchmark}' (known: {', '.join(BENCHMARKS)})")


def detect(columns: int, name: str = "") -> str:
    """The benchmark of a ground-truth file from its field count: with a class field (8 or 9
    fields) MOT17's rules, or MOT20's for a sequence whose name says MOT20; otherwise MOT15's."""
    if columns in (8, 9):
        return MOT20 if name.upper().startswith(MOT20) else MOT17
    return MOT15


def layout_problem(benchmark: str, columns: int) -> Optional[str]:
    """What is wrong with scoring a ground truth of `columns` fields under the benchmark's
    rules, or None: the rules of MOT16 and later read a class field, which the MOT15 layout
    (10 fields, world coordinates after conf) and the short ones do not have."""
    if benchmark == MOT15 or columns in (8, 9):
        return None
    layout = ("the MOT15 layout, whose fields after conf are world x, y, z" if columns == 10
              else "no class field")
    return (f"the {benchmark} rules need each row's class, in the 9-field layout (frame, id, "
            f"bb_left, bb_top, bb_width, bb_height, conf, class, visibility), but the ground "
            f"truth has {columns} fields ({layout}): score it under the MOT15 rules")


def class_problem(benchmark: str, box: MotBox) -> Optional[str]:
    """What is wrong with a ground-truth row's class under the benchmark's rules, or None."""
    if benchmark == MOT15 or (float(box.cls).is_integer() and int(box.cls) in CLASSES):
        return None
    return (f"class {box.cls:g} is not one of the {benchmark} classes "
            f"{CLASSES.start}-{CLASSES.stop - 1}")


def _counted(conf: float) -> bool:
    return conf != 0


def _distractor_matches(gt: List[MotBox], tracks: List, distractors) -> List[int]:
    """Positions in `tracks` of the boxes matched to a distractor of `gt`."""
    is_distractor = np.array([int(b.cls) in distractors for b in gt])
    if not is_distractor.any():
        return []
    removed: List[int] = []
    positions = split_frame(0, np.arange(len(gt)), np.arange(len(tracks)), box_array(gt),
                            box_array(tracks))
    for group in positions:
        if not group.gt.size or not group.hyp.size or not is_distractor[group.gt].any():
            continue
        rows, cols = matched_above(group.iou, DISTRACTOR_IOU)
        removed += group.hyp[cols[is_distractor[group.gt[rows]]]].tolist()
    return removed


def apply_rules(gt: MotFrames, tracks: Mapping[int, Sequence],
                benchmark: str) -> Tuple[MotFrames, Dict[int, List]]:
    """The ground truth and tracks of a sequence with what the benchmark does not count
    removed. Raises ValueError for an unknown benchmark or a class outside its list."""
    check_benchmark(benchmark)
    if benchmark == MOT15:
        return ({f: [b for b in rows if _counted(b.conf)] for f, rows in gt.items()},
                {f: list(rows) for f, rows in tracks.items()})
    distractors = DISTRACTORS[benchmark]
    kept_gt: Dict[int, List[MotBox]] = {}
    kept_tracks: Dict[int, List] = {}
    for frame in sorted(set(gt) | set(tracks)):
        g_rows, h_rows = list(gt.get(frame, ())), list(tracks.get(frame, ()))
        for box in g_rows:
            problem = class_problem(benchmark, box)
            if problem:
                raise ValueError(f"ground truth, frame {frame}, id {box.id}: {problem}")
        if g_rows and h_rows:
            removed = set(_distractor_matches(g_rows, h_rows, distractors))
            h_rows = [b for i, b in enumerate(h_rows) if i not in removed]
        kept_gt[frame] = [b for b in g_rows if int(b.cls) == PEDESTRIAN and _counted(b.conf)]
        kept_tracks[frame] = h_rows
    return kept_gt, kept_tracks
