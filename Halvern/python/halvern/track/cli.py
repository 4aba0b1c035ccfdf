"""halvern-track VIDEO [DETECTIONS] -o TRACKS: follows the objects of a video.

Exit status: 0 done, 1 an input could not be read or an output written, 2 bad usage,
130 interrupted. Outputs appear only when complete.
"""

import argparse
import math
import sys
from typing import Dict, List, Optional, Tuple

import _halvern_py

from halvern.errors import ToolError
from halvern.tool_exit import tool_main

from .options import TrackOptions
from .pipeline import Summary, track_video, writes_to_stdout
from .settings import TOOL_DEFAULTS, TRACKER_SETTINGS, Setting, setting_problem

PROG = "halvern-track"

DESCRIPTION = """\
Follows the objects of a video with the Halvern tracker. VIDEO is a video file, a folder of
frames (or its img1/ folder), a pattern such as img1/%06d.jpg, a stream URL or a camera
number. The boxes come from DETECTIONS, a file in the MOTChallenge text format (frame, id,
bb_left, bb_top, bb_width, bb_height[, conf, ...]; comma or space separated; frames count
from 1; "-": standard input) or a folder of per-frame label files (class cx cy w h [conf],
normalised to the image), or from an ONNX detector run on each frame (--detector).

Ids in the detections are not read: each frame's strong boxes (scored at least --high-score)
are matched to the objects' predicted boxes by overlap and colour, then the weak ones (at
least --min-score) to the objects seen in the previous frame; a person missed for up to 30
frames keeps their id, found again on their path or, off it, by their colours; a strong box
left over starts a new object, reported once matched in --min-hits frames in a row. The
camera's motion between frames is estimated and applied to every prediction. Without
thresholds, they follow the file's own scores, whatever their scale: the weakest 5% of boxes
are not used and the 25th percentile divides weak from strong (with a detector: 0.1 and 0.5).

The tracks file ("-": standard output) gets the box of each object, ids from 1, in every
frame it was detected, from its first frame, with its detection's score; gaps of up to 10
frames are filled in a straight line (score 1), nothing after its last detection."""

# What a setting of each type takes, as the help and the errors say it.
KIND_WORDS = {bool: "on or off (true/false, yes/no, 1/0)", int: "a whole number",
              float: "a number"}
BOOL_WORDS = {"true": True, "1": True, "yes": True, "on": True,
              "false": False, "0": False, "no": False, "off": False}


def _describe(setting: Setting) -> str:
    default = TOOL_DEFAULTS.get(setting.name, setting.default)
    return f"{setting.name} ({setting.kind.__name__}, default {default})"


SETTINGS_HELP = "tracker settings: " + ", ".join(_describe(s) for s in TRACKER_SETTINGS)


def finite_number(text: str) -> float:
    """A float option's value; argparse.ArgumentTypeError unless it is a finite number."""
    try:
        value = float(text)
    except ValueError:
        value = math.nan
    if not math.isfinite(value):
        raise argparse.ArgumentTypeError(f"expected a finite number, got '{text}'")
    return value


def parse_setting(text: str):
    """(name, value) of a NAME=VALUE tracker setting; argparse.ArgumentTypeError if bad."""
    name, sep, value = text.partition("=")
    kinds = {s.name: s.kind for s in TRACKER_SETTINGS}
    if not sep or name not in kinds:
        raise argparse.ArgumentTypeError(
            f"expected NAME=VALUE with NAME one of {', '.join(kinds)}, got '{text}'")
    kind = kinds[name]
    try:
        if kind is bool:
            return name, BOOL_WORDS[value.lower()]
        parsed = kind(value)
    except (KeyError, ValueError):
        raise argparse.ArgumentTypeError(
            f"{name} takes {KIND_WORDS[kind]}, got '{value}'") from None
    problem = setting_problem(name, parsed)
    if problem:
        raise argparse.ArgumentTypeError(problem)
    try:  # the tracker refuses values that make no sense for the setting
        _halvern_py.Tracker(**{name: parsed})
    except (TypeError, ValueError) as e:
        raise argparse.ArgumentTypeError(str(e)) from None
    return name, parsed


def parser() -> argparse.ArgumentParser:
    p = argparse.ArgumentParser(prog=PROG, description=DESCRIPTION, epilog=SETTINGS_HELP)
    p.add_argument("video", metavar="VIDEO",
                   help="a video file, a folder of frames, a pattern (img1/%%06d.jpg), a stream "
                        "URL or a camera number")
    p.add_argument("detections", metavar="DETECTIONS", nargs="?",
                   help="the detections file or label folder (not needed with --detector)")
    p.add_argument("-o", "--output", metavar="TRACKS", required=True,
                   help="the tracks file ('-': standard output)")
    p.add_argument("--annotate", metavar="VIDEO_OUT",
                   help="also write the video with the objects drawn (.mp4, H.264 where the "
                        "encoder exists, or .avi): green tracked, orange missed")
    p.add_argument("--first-frame", type=int, default=1, metavar="N",
                   help="the first frame tracked, counted from 1 (default 1)")
    p.add_argument("--max-frames", type=int, default=0, metavar="N",
                   help="track at most N frames (default: all)")
    add_tracking_options(p, "a tracker setting (repeatable; see below)")
    add_detector_options(p)
    add_progress_options(p)
    p.add_argument("-q", "--quiet", action="store_true", help="print nothing when done")
    return p


def add_tracking_options(p: argparse.ArgumentParser, set_help: str) -> None:
    """The options that choose how a video is tracked: --set, --min-score, --high-score and
    --min-hits (halvern-batch takes them too)."""
    p.add_argument("--set", metavar="NAME=VALUE", type=parse_setting, action="append",
                   default=[], help=set_help)
    p.add_argument("--min-score", type=finite_number, default=None,
                   help="boxes scored below this are not used (default: the weakest 5%% of "
                        "the file's boxes are not used)")
    p.add_argument("--high-score", type=finite_number, default=None,
                   help="boxes scored at least this are matched first and may start objects; "
                        "weaker ones only keep objects seen in the previous frame going "
                        "(default: the 25th percentile of the file's scores, and never under "
                        "--min-score)")
    p.add_argument("--min-hits", type=int, default=TrackOptions().min_hits,
                   help="frames in a row a new object must be detected before it is "
                        "reported (default %(default)s)")


def _size(text: str) -> Tuple[int, int]:
    width, sep, height = text.lower().partition("x")
    try:
        size = (int(width), int(height if sep else width))
    except ValueError:
        raise argparse.ArgumentTypeError(f"expected WIDTHxHEIGHT or one number, got '{text}'")
    if min(size) < 1:
        raise argparse.ArgumentTypeError(f"the input size must be positive, got '{text}'")
    return size


def _classes(text: str) -> Optional[Tuple[int, ...]]:
    if text.lower() == "all":
        return None
    try:
        return tuple(int(c) for c in text.split(","))
    except ValueError:
        raise argparse.ArgumentTypeError(f"expected class numbers such as 0,2 or 'all', "
                                         f"got '{text}'") from None


def add_detector_options(p: argparse.ArgumentParser) -> None:
    d = p.add_argument_group("detector in the loop")
    d.add_argument("--detector", metavar="MODEL.onnx",
                   help="run this ONNX detector (YOLO-style outputs) on each frame instead of "
                        "reading DETECTIONS")
    d.add_argument("--input-size", type=_size, metavar="WxH",
                   help="the detector's input size (default: the model's own)")
    d.add_argument("--classes", type=_classes, default=(0,), metavar="IDS",
                   help="the detector's classes tracked, e.g. 0,2, or 'all' (default 0, person)")
    d.add_argument("--detector-score", type=finite_number,
                   default=TrackOptions().detector_score,
                   help="the detector's boxes scored below this are dropped "
                        "(default %(default)s)")
    d.add_argument("--save-detections", metavar="FILE",
                   help="also write the detector's boxes in MOTChallenge text, to track again "
                        "without the detector")


def tracking_options(p: argparse.ArgumentParser, args: argparse.Namespace) -> TrackOptions:
    """The options the parser read; a bad one ends the tool as bad usage."""
    if args.min_hits < 1:
        p.error("--min-hits must be at least 1")
    if getattr(args, "first_frame", 1) < 1:
        p.error("--first-frame counts from 1")
    if getattr(args, "max_frames", 0) < 0:
        p.error("--max-frames must be at least 0 (0: all)")
    if getattr(args, "detector", None) is None and getattr(args, "save_detections", None):
        p.error("--save-detections needs --detector")
    if hasattr(args, "detections") and args.detections is None and not args.detector:
        p.error("give DETECTIONS, or --detector MODEL to detect the objects")
    return TrackOptions.from_args(args)


def add_progress_options(p: argparse.ArgumentParser) -> None:
    bar = p.add_mutually_exclusive_group()
    bar.add_argument("--progress", dest="progress", action="store_true", default=None,
                     help="show the progress bar (default: when stderr is a terminal)")
    bar.add_argument("--no-progress", dest="progress", action="store_false")


def report(summary: Summary) -> str:
    lines = [f"{summary.frames} frames in {summary.seconds:.1f} s "
             f"({summary.frames_per_second:.1f} frames/s), {len(summary.objects)} objects",
             f"tracks: {summary.tracks_path}"]
    if summary.annotated_path:
        lines.append(f"annotated video: {summary.annotated_path}")
    if summary.objects:
        lines.append("   id  first   last  matched  filled")
        lines += [f"{i:5d} {o.first_frame:6d} {o.last_frame:6d} {o.matched:8d} {o.filled:7d}"
                  for i, o in summary.objects.items()]
    return "\n".join(lines)


@tool_main(PROG)
def main(argv: Optional[List[str]] = None) -> int:
    p = parser()
    args = p.parse_args(argv)
    options = tracking_options(p, args)
    settings: Dict[str, object] = dict(args.set)
    try:
        summary = track_video(args.video, args.detections, args.output, args.annotate,
                              settings, args.progress, options)
    except ToolError as e:
        print(f"{PROG}: error: {e}", file=sys.stderr)
        return 1
    except KeyboardInterrupt:
        print(f"\n{PROG}: interrupted; no output written", file=sys.stderr)
        return 130
    for note in summary.notes:
        print(f"{PROG}: warning: {note}", file=sys.stderr)
    if summary.unused_frames:
        frames = summary.unused_frames
        shown = ", ".join(map(str, frames[:5])) + (", ..." if len(frames) > 5 else "")
        print(f"{PROG}: warning: the video has no frame {shown}: "
              f"{len(frames)} frame(s) of detections not used", file=sys.stderr)
    if not args.quiet:
        # With the tracks on standard output, the summary goes beside the warnings.
        print(report(summary), file=sys.stderr if writes_to_stdout(summary) else sys.stdout)
    return 0
