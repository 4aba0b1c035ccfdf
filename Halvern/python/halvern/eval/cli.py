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

from ..errors import ToolError
from ..mot_io import MotFormatError
from ..output_file import (check_distinct, check_writable, is_standard_stream, open_output,
                           reported)
from ..tool_exit import tool_main
from .figures import FILES_HELP
from .folder import COMBINED, MissingTracks, score_folder, sequence_names
from .metrics import DEFAULT_IOU_THRESHOLD
from .report import format_table, to_csv, to_json
from .rules import BENCHMARKS
from .sequence import score_sequence, sequence_info

PROG = "halvern-eval"

DESCRIPTION = f"""\
Compares a tracker output with ground truth, both in the MOTChallenge text format, and prints
CLEAR MOT, identity and HOTA metrics as the benchmark computes them. GT and TRACKS are two
files, or two folders: GT_DIR/SEQ/gt/gt.txt (with an optional GT_DIR/SEQ/seqinfo.ini) scored
against TRACKS_DIR/SEQ.txt, one row per sequence and a COMBINED row of all of them. A file
named "-" is standard input.

The benchmark's rules are told by the ground truth's fields: 10 fields (MOT15) ignore rows
with conf 0; 9 fields (MOT16/17/20: class, visibility) drop tracker boxes that match a
distractor (IoU >= 0.5) and keep only pedestrians with conf other than 0 (a sequence named
MOT20-* takes MOT20's distractors).

The table shows rates as percentages. {FILES_HELP} An output named "-" goes to standard
output, in place of the table."""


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
    parser.add_argument("--plot", metavar="FILE",
                        help="draw HOTA, DetA and AssA against alpha into a picture in the "
                             "format its suffix names (.png, .pdf, .svg, ...; PNG for '-')")
    return parser


def _outputs(args) -> Dict[str, str]:
    named = (("JSON file", args.json), ("CSV file", args.csv), ("plot", args.plot))
    return {what: path for what, path in named if path}


def _inputs(args) -> Dict[str, str]:
    if not os.path.isdir(args.gt):
        return {"ground truth": args.gt, "tracks": args.tracks}
    inputs = {}
    for name in sequence_names(args.gt):
        inputs[f"ground truth of {name}"] = os.path.join(args.gt, name, "gt", "gt.txt")
        inputs[f"tracks of {name}"] = os.path.join(args.tracks, name + ".txt")
    return inputs


def _check_outputs(args) -> Optional[str]:
    """Refuses, before any work, outputs that cannot be written or would overwrite an input;
    returns the picture's format when --plot asks for one."""
    outputs = _outputs(args)
    check_distinct(_inputs(args), outputs)
    for what, path in outputs.items():
        check_writable(path, what)
    if not args.plot:
        return None
    from .plot import picture_format
    return picture_format(args.plot)


def _warn(message: str) -> None:
    print(f"{PROG}: warning: {message}", file=sys.stderr)


def _score(args) -> Dict[str, Any]:
    """{"sequences": {name: result}, "combined": result or None, "table": text}."""
    preprocess = not args.no_preprocess
    if os.path.isdir(args.gt):
        folder = score_folder(args.gt, args.tracks, args.benchmark, preprocess,
                              args.iou_threshold, args.missing_as_empty, _warn)
        rows = {**folder.sequences, COMBINED: folder.combined}
        return {"sequences": folder.sequences, "combined": folder.combined,
                "table": format_table(rows)}
    tracks: Any = args.tracks
    if args.missing_as_empty and not is_standard_stream(tracks) and not os.path.exists(tracks):
        tracks = {}
    result = score_sequence(args.gt, tracks, args.benchmark, preprocess, args.iou_threshold,
                            warn=_warn)
    name = sequence_info(args.gt).name
    return {"sequences": {name: result}, "combined": None,
            "table": format_table({name: result}, first_heading=None)}


def _write_text(what: str, path: str, text: str) -> None:
    with reported(what, path), open_output(path) as f:
        f.write(text)


def _save(args, scored: Dict[str, Any], picture_format: Optional[str]) -> None:
    sequences, combined = scored["sequences"], scored["combined"]
    if args.json:
        _write_text("JSON file", args.json, to_json(sequences, combined))
    if args.csv:
        _write_text("CSV file", args.csv, to_csv(sequences, combined, COMBINED))
    if picture_format:
        from .plot import plot_alpha_curves
        with reported("plot", args.plot), open_output(args.plot, binary=True) as out:
            plot_alpha_curves(out, picture_format, sequences, combined, COMBINED)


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
    if is_standard_stream(args.gt) and is_standard_stream(args.tracks):
        parser.error("GT and TRACKS cannot both be standard input ('-')")
    if os.path.isdir(args.gt) and not os.path.isdir(args.tracks):
        parser.error(f"GT is a folder, so TRACKS must be one too: {args.tracks}")

    try:
        picture_format = _check_outputs(args)
        scored = _score(args)
        if not any(map(is_standard_stream, _outputs(args).values())):
            print(scored["table"])
        _save(args, scored, picture_format)
    except MissingTracks as e:
        return _fail(f"{e.strerror}: {e.filename} (--missing-as-empty scores it as empty)")
    except (ToolError, MotFormatError, ValueError) as e:
        return _fail(str(e))
    except ImportError as e:
        return _fail(f"--plot needs matplotlib (Debian: python3-matplotlib): {e}")
    except OSError as e:
        if e.filename is None:  # standard output: the tool's exit deals with it
            raise
        return _fail(f"cannot read {e.filename}: {e.strerror}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
