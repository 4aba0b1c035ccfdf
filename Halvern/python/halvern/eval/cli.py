"""halvern-eval GT TRACKS: prints the tracking metrics of a tracker output, as the benchmark
scores it.

GT and TRACKS are two files, or two folders: GT_DIR/SEQ/gt/gt.txt against TRACKS_DIR/SEQ.txt,
one row per sequence and a COMBINED row.

Exit status: 0 printed, 1 a file could not be read or written or is malformed (or the output
pipe was closed), 2 bad usage, 130 interrupted.
"""

import argparse
import os
import sys
from typing import Any, Dict, List, Optional

from ..mot_io import MotFormatError
from ..output_file import complete_or_nothing
from ..tool_exit import tool_main
from .folder import COMBINED, MissingTracks, score_folder
from .metrics import DEFAULT_IOU_THRESHOLD
from .report import format_table, to_csv, to_json
from .rules import BENCHMARKS
from .sequence import score_sequence, sequence_info

PROG = "halvern-eval"

DESCRIPTION = """\
Compares a tracker output with ground truth, both in the MOTChallenge text format, and prints
CLEAR MOT, identity and HOTA metrics as the benchmark computes them. GT and TRACKS are two
files, or two folders: GT_DIR/SEQ/gt/gt.txt (with an optional GT_DIR/SEQ/seqinfo.ini) scored
against TRACKS_DIR/SEQ.txt, one row per sequence and a COMBINED row of all of them.

The benchmark's rules are told by the ground truth's fields: 10 fields (MOT15) ignore rows
with conf 0; 9 fields (MOT16/17/20: class, visibility) drop tracker boxes that match a
distractor (IoU >= 0.5) and keep only pedestrians with conf other than 0 (a sequence named
MOT20-* takes MOT20's distractors)."""


def _parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(prog=PROG, description=DESCRIPTION,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("gt", metavar="GT", help="ground truth: a file, or a folder of sequences")
    parser.add_argument("tracks", metavar="TRACKS",
                        help="tracker output: a file, or a folder of SEQ.txt files")
    parser.add_argument("--iou-threshold", type=float, default=DEFAULT_IOU_THRESHOLD,
                        help="least IoU for a match (default %(default)s)")
    parser.add_argument("--benchmark", choices=BENCHMARKS,
                        help="apply this benchmark's rules, whatever the file's layout")
    parser.add_argument("--no-preprocess", action="store_true",
                        help="score every row as it stands, with no rules applied")
    parser.add_argument("--missing-as-empty", action="store_true",
                        help="score a sequence without a tracks file as an empty output "
                             "(default: an error)")
    parser.add_argument("--json", metavar="FILE", help="also write the figures as JSON")
    parser.add_argument("--csv", metavar="FILE", help="also write the table's rows as CSV")
    parser.add_argument("--plot", metavar="FILE.png",
                        help="draw HOTA, DetA and AssA against alpha into a PNG picture")
    return parser


def _write(path: str, text: str) -> None:
    with complete_or_nothing(path) as tmp, open(tmp, "w", encoding="utf-8") as f:
        f.write(text)


def _score(args) -> Dict[str, Any]:
    """{"sequences": {name: result}, "combined": result, "table": text}."""
    preprocess = not args.no_preprocess
    if os.path.isdir(args.gt):
        folder = score_folder(args.gt, args.tracks, args.benchmark, preprocess,
                              args.iou_threshold, args.missing_as_empty)
        rows = {**folder.sequences, COMBINED: folder.combined}
        return {"sequences": folder.sequences, "combined": folder.combined,
                "table": format_table(rows)}
    tracks: Any = args.tracks
    if args.missing_as_empty and not os.path.exists(tracks):
        tracks = {}
    result = score_sequence(args.gt, tracks, args.benchmark, preprocess, args.iou_threshold)
    name = sequence_info(args.gt).name
    return {"sequences": {name: result}, "combined": result,
            "table": format_table({name: result}, first_heading=None)}


def _save(args, scored: Dict[str, Any]) -> None:
    sequences, combined = scored["sequences"], scored["combined"]
    if args.json:
        _write(args.json, to_json(sequences, combined))
    if args.csv:
        _write(args.csv, to_csv(sequences, combined, COMBINED))
    if args.plot:
        from .plot import plot_alpha_curves
        plot_alpha_curves(args.plot, sequences, combined, COMBINED)


def _fail(message: str) -> int:
    print(f"{PROG}: error: {message}", file=sys.stderr)
    return 1


@tool_main(PROG)
def main(argv: Optional[List[str]] = None) -> int:
    parser = _parser()
    args = parser.parse_args(argv)
    if not 0.0 < args.iou_threshold <= 1.0:
        parser.error(f"--iou-threshold must be in (0, 1], got {args.iou_threshold}")
    if args.no_preprocess and args.benchmark:
        parser.error("--benchmark and --no-preprocess exclude each other")
    if os.path.isdir(args.gt) and not os.path.isdir(args.tracks):
        parser.error(f"GT is a folder, so TRACKS must be one too: {args.tracks}")

    try:
        scored = _score(args)
    except MissingTracks as e:
        return _fail(f"{e.strerror}: {e.filename} (--missing-as-empty scores it as empty)")
    except (MotFormatError, ValueError) as e:
        return _fail(str(e))
    except OSError as e:
        return _fail(f"cannot read {e.filename}: {e.strerror}")
    print(scored["table"])
    try:
        _save(args, scored)
    except OSError as e:
        return _fail(f"cannot write {e.filename}: {e.strerror}")
    except ImportError as e:
        return _fail(f"--plot needs matplotlib (Debian: python3-matplotlib): {e}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
