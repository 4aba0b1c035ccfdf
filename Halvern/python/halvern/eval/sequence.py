"""One sequence scored as the benchmark scores it: read, the benchmark's rules applied, the
metrics computed.

    from halvern.eval.sequence import score_sequence
    result = score_sequence("MOT17-02/gt/gt.txt", "tracks/MOT17-02.txt")
    result = score_sequence(gt_rows, tracker_rows, benchmark="MOT15")
    result["hota"], result["idf1"], result["mota"]      # fractions, as `evaluate` gives

The ground truth's layout (its field count) tells the benchmark unless one is named; a
sequence folder's seqinfo.ini, when there is one, gives the sequence's name and length.
"""

import configparser
import os
from typing import Any, Callable, Dict, Mapping, NamedTuple, Optional, Sequence, Union

from ..mot_io import STDIN_NAME, MotBox, MotFrames, MotTable, read_mot_table
from ..output_file import is_standard_stream
from .input_checks import input_warnings
from .metrics import DEFAULT_IOU_THRESHOLD, evaluate
from .rules import apply_rules, check_benchmark, class_problem, detect, layout_problem

PathLike = Union[str, "os.PathLike[str]"]
Rows = Mapping[int, Sequence]
Warn = Callable[[str], None]


class SequenceInfo(NamedTuple):
    name: str                # the folder's (or the file's), which results are named by
    length: Optional[int]    # frames 1..length; None when not known
    declared_name: str = ""  # seqinfo.ini's, when it gives one

    @property
    def rules_name(self) -> str:
        """The name that may tell MOT20's rules."""
        return self.declared_name or self.name


def sequence_info(gt_path: PathLike, name: str = "") -> SequenceInfo:
    """The sequence whose ground truth is SEQ/gt/gt.txt: named `name` or SEQ (a file outside
    that layout by its own name), its length and declared name from SEQ/seqinfo.ini when it
    has one. Standard input ("-") is named "stdin"."""
    if is_standard_stream(gt_path):
        return SequenceInfo(name or "stdin", None)
    gt_folder = os.path.dirname(os.path.abspath(gt_path))
    if os.path.basename(gt_folder) != "gt":
        stem = os.path.splitext(os.path.basename(gt_path))[0]
        return SequenceInfo(name or stem, None)
    folder = os.path.dirname(gt_folder)
    name = name or os.path.basename(folder)
    ini = configparser.ConfigParser(interpolation=None)
    try:
        found = ini.read(os.path.join(folder, "seqinfo.ini"), encoding="utf-8")
    except (configparser.Error, UnicodeDecodeError) as e:
        raise ValueError(f"{os.path.join(folder, 'seqinfo.ini')}: {e}") from None
    if not found or not ini.has_section("Sequence"):
        return SequenceInfo(name, None)
    section = ini["Sequence"]
    length = section.get("seqLength")
    try:
        frames = int(length) if length is not None else None
    except ValueError:
        raise ValueError(f"{found[0]}: seqLength is not an integer: '{length}'") from None
    return SequenceInfo(name, frames, section.get("name", ""))


def _frame_problem(length: Optional[int], frame: int) -> Optional[str]:
    if length is not None and not 1 <= frame <= length:
        return f"frame {frame} is outside the sequence's frames 1-{length}"
    return None


def read_ground_truth(path: PathLike, benchmark: Optional[str] = None, preprocess: bool = True,
                      info: Optional[SequenceInfo] = None) -> MotTable:
    """The ground truth, refusing (MotFormatError at its line) a layout without the class that
    a named benchmark's rules read, a class outside the list of the benchmark in force and a
    frame outside the sequence. OSError if unreadable."""
    length = info.length if info else None
    rules_name = info.rules_name if info else ""

    def check(columns: int, frame: int, box: MotBox) -> Optional[str]:
        problem = _frame_problem(length, frame)
        if problem or not preprocess:
            return problem
        if benchmark:
            problem = layout_problem(benchmark, columns)
        return problem or class_problem(benchmark or detect(columns, rules_name), box)

    return read_mot_table(path, unique_ids=True, check=check)


def read_tracks(path: PathLike, info: Optional[SequenceInfo] = None) -> MotFrames:
    length = info.length if info else None
    return read_mot_table(path, unique_ids=True,
                          check=lambda _, frame, box: _frame_problem(length, frame)).frames


def _shown(path: PathLike) -> str:
    return STDIN_NAME if is_standard_stream(path) else f"'{os.fspath(path)}'"


def _as_boxes(rows: Rows) -> MotFrames:
    return {f: [b if isinstance(b, MotBox) else MotBox(*b) for b in boxes]
            for f, boxes in rows.items()}


def score_sequence(gt: Union[PathLike, MotTable, Rows], tracks: Union[PathLike, Rows],
                   benchmark: Optional[str] = None, preprocess: bool = True,
                   iou_threshold: float = DEFAULT_IOU_THRESHOLD,
                   name: str = "", warn: Optional[Warn] = None) -> Dict[str, Any]:
    """The metrics of one sequence (as `evaluate` returns them, plus "benchmark": the rules
    applied, or None without preprocessing).

    `gt` is a path, a MotTable (as read_mot_table returns) or rows {frame: [MotBox or
    (id, x, y, w, h, conf, class, visibility), ...]}; rows need `benchmark` named. `tracks`
    is a path or rows {frame: [(id, x, y, w, h, ...), ...]}. `benchmark` is one of
    rules.BENCHMARKS; None tells it from the ground truth's field count. With `preprocess`
    False every row counts as it stands. `name`, the sequence's, may tell MOT20 from the other
    benchmarks of the same layout; a path's seqinfo.ini or folder tells it too. `warn` gets
    the warnings about files read that score but look like a mistake (empty, or swapped).

    Raises ValueError (MotFormatError for a file's line) for bad input, OSError if a file
    cannot be read."""
    if benchmark is not None:
        check_benchmark(benchmark)
    info = None
    gt_name = tracks_name = None
    if isinstance(gt, (str, os.PathLike)):
        gt_name = _shown(gt)
        info = sequence_info(gt, name)
        gt = read_ground_truth(gt, benchmark, preprocess, info)
    if isinstance(tracks, (str, os.PathLike)):
        tracks_name = _shown(tracks)
        tracks = read_tracks(tracks, info)
    if warn and gt_name and isinstance(gt, MotTable):
        for warning in input_warnings(gt.frames, tracks, gt_name, tracks_name):
            warn(warning)
    if isinstance(gt, MotTable):
        rules = benchmark or detect(gt.columns, info.rules_name if info else name)
        gt_rows = gt.frames
    else:
        if benchmark is None and preprocess:
            raise ValueError("ground truth given as rows: name the benchmark whose rules apply")
        rules, gt_rows = benchmark or "", _as_boxes(gt)
    if preprocess:
        gt_rows, tracks = apply_rules(gt_rows, tracks, rules)
    result = evaluate(gt_rows, tracks, iou_threshold)
    result["benchmark"] = rules if preprocess else None
    return result
