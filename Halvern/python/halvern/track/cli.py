"""halvern-track VIDEO DETECTIONS -o TRACKS: follows the objects of a video.

Exit status: 0 done, 1 an input could not be read or an output written, 2 bad usage,
130 interrupted. Outputs appear only when complete.
"""

import argparse
import sys
from typing import Dict, List, Optional

from halvern.errors import ToolError
from halvern.tool_exit import tool_main

from .options import TrackOptions
from .pipeline import Summary, track_video
from .settings import IMPROVED_MODE, SETTINGS, Setting, setting_problem

PROG = "halvern-track"

DESCRIPTION = """\
Follows the objects of a video with the Halvern tracker. DETECTIONS gives, per frame, the
boxes of the objects in the MOTChallenge text format (frame, id, bb_left, bb_top, bb_width,
bb_height[, conf, x, y, z]; frames count from 1). An object that keeps its id across frames
is followed under that id. When the ids are -1 or repeat within a frame (a detector's plain
output), the tool gives the ids: each frame's strong boxes (scored at least --high-score) are
matched to the objects' predicted boxes by overlap and colour, then the weak ones (at least
--min-score) to the objects seen in the previous frame; a person missed for up to 30 frames
keeps their id, found again on their path or, off it, by their colours; a strong box left
over starts a new object, reported once matched in --min-hits frames in a row. Without
thresholds, they follow the file's own scores, whatever their scale: the weakest 5% of boxes
are not used and the 25th percentile divides weak from strong.

The tracks file gets the box of each object in every frame it was detected, from its first
frame, gaps of up to 10 frames filled in a straight line, and nothing after its last
detection. By default the tracker runs in its improved mode (no image checks; a track
without a detection moves on its predicted velocity for at most 4 frames); --designed runs
the tracker's designed behaviour instead (the library's default)."""

# What a setting of each type takes, as the help and the errors say it.
KIND_WORDS = {bool: "on or off (true/false, yes/no, 1/0)", int: "a whole number",
              float: "a number"}
BOOL_WORDS = {"true": True, "1": True, "yes": True, "on": True,
              "false": False, "0": False, "no": False, "off": False}


def _describe(setting: Setting) -> str:
    name, kind, designed = setting.name, setting.kind.__name__, setting.default
    if name not in IMPROVED_MODE:
        return f"{name} ({kind}, default {designed})"
    return f"{name} ({kind}, default {IMPROVED_MODE[name]}; designed {designed})"


SETTINGS_HELP = "tracker settings: " + ", ".join(_describe(s) for s in SETTINGS)


def parse_setting(text: str):
    """(name, value) of a NAME=VALUE tracker setting; argparse.ArgumentTypeError if bad."""
    name, sep, value = text.partition("=")
    kinds = {s.name: s.kind for s in SETTINGS}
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
    return name, parsed


def parser() -> argparse.ArgumentParser:
    p = argparse.ArgumentParser(prog=PROG, description=DESCRIPTION, epilog=SETTINGS_HELP)
    p.add_argument("video", metavar="VIDEO", help="the video file (any format OpenCV reads)")
    p.add_argument("detections", metavar="DETECTIONS", help="the detections file")
    p.add_argument("-o", "--output", metavar="TRACKS", required=True, help="the tracks file")
    p.add_argument("--annotate", metavar="VIDEO_OUT",
                   help="also write the video with the tracks drawn (.mp4 or .avi): green "
                        "tracked, orange searched for, red given up")
    add_tracking_options(p, "a tracker setting (repeatable; see below)")
    add_progress_options(p)
    p.add_argument("-q", "--quiet", action="store_true", help="print nothing when done")
    return p


def add_tracking_options(p: argparse.ArgumentParser, set_help: str) -> None:
    """The options that choose how a video is tracked: --set, --designed, --associate,
    --min-score and --min-hits (halvern-batch takes them too)."""
    p.add_argument("--set", metavar="NAME=VALUE", type=parse_setting, action="append",
                   default=[], help=set_help)
    p.add_argument("--designed", action="store_true",
                   help="run the tracker's designed behaviour: a track without a detection "
                        "corrects its filters with its own box and is reported as tracking "
                        "until it fails a check or drifts into the frame's margin")
    p.add_argument("--associate", action="store_true", default=None,
                   help="match detections to tracks by overlap even when they carry ids "
                        "(default: only when ids are -1 or repeat within a frame)")
    p.add_argument("--min-score", type=float, default=None,
                   help="with association, boxes scored below this are not used (default: "
                        "the weakest 5%% of the file's boxes are not used)")
    p.add_argument("--high-score", type=float, default=None,
                   help="with association, boxes scored at least this are matched first and "
                        "may start objects; weaker ones only keep objects seen in the previous "
                        "frame going (default: the 25th percentile of the file's scores, and "
                        "never under --min-score)")
    p.add_argument("--min-hits", type=int, default=TrackOptions().min_hits,
                   help="with association, frames in a row a new object must be detected "
                        "before it is reported (default %(default)s)")


def tracking_options(p: argparse.ArgumentParser, args: argparse.Namespace) -> TrackOptions:
    """The options `add_tracking_options` parsed; a bad one ends the tool as bad usage."""
    if args.min_hits < 1:
        p.error("--min-hits must be at least 1")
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
    if summary.unused_frames:
        frames = summary.unused_frames
        shown = ", ".join(map(str, frames[:5])) + (", ..." if len(frames) > 5 else "")
        print(f"{PROG}: warning: the video has no frame {shown}: "
              f"{len(frames)} frame(s) of detections not used", file=sys.stderr)
    if not args.quiet:
        print(report(summary))
    return 0
