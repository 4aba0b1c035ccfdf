"""A folder of sequences in the benchmark's layout, scored sequence by sequence and combined.

    GT_DIR/SEQ/gt/gt.txt         ground truth (GT_DIR/SEQ/seqinfo.ini optional)
    TRACKS_DIR/SEQ.txt           the tracker's output for SEQ
"""

import os
from typing import Any, Dict, List, NamedTuple, Optional, Union

from .combine import combine
from .metrics import DEFAULT_IOU_THRESHOLD
from .sequence import Warn, score_sequence

COMBINED = "COMBINED"


class MissingTracks(FileNotFoundError):
    """A sequence of the ground truth has no tracks file."""


class FolderResult(NamedTuple):
    sequences: Dict[str, Dict[str, Any]]  # by sequence name, in name order
    combined: Dict[str, Any]


def sequence_names(gt_dir: str) -> List[str]:
    """The sequences of GT_DIR: its folders that hold gt/gt.txt, by name. OSError if GT_DIR
    cannot be listed, ValueError if it holds no sequence."""
    names = sorted(n for n in os.listdir(gt_dir)
                   if os.path.isfile(os.path.join(gt_dir, n, "gt", "gt.txt")))
    if not names:
        raise ValueError(f"{gt_dir}: no sequence (a folder SEQ with SEQ/gt/gt.txt) in it")
    return names


def score_folder(gt_dir: str, tracks_dir: str, benchmark: Optional[str] = None,
                 preprocess: bool = True, iou_threshold: float = DEFAULT_IOU_THRESHOLD,
                 missing_as_empty: bool = False, warn: Optional[Warn] = None) -> FolderResult:
    """Every sequence of GT_DIR against TRACKS_DIR/SEQ.txt, and all of them combined.

    A sequence without a tracks file raises MissingTracks naming it, or with
    `missing_as_empty` scores as an empty output. Other errors, and `warn`, as
    score_sequence's."""
    if not os.path.isdir(tracks_dir):
        raise NotADirectoryError(20, "not a folder", tracks_dir)
    sequences: Dict[str, Dict[str, Any]] = {}
    for folder in sequence_names(gt_dir):
        tracks_path = os.path.join(tracks_dir, folder + ".txt")
        tracks: Union[str, Dict] = tracks_path
        if not os.path.exists(tracks_path):
            if not missing_as_empty:
                raise MissingTracks(2, "no tracks file for sequence " + folder, tracks_path)
            tracks = {}
        sequences[folder] = score_sequence(os.path.join(gt_dir, folder, "gt", "gt.txt"), tracks,
                                           benchmark, preprocess, iou_threshold, folder, warn)
    return FolderResult(sequences, combine(list(sequences.values())))
