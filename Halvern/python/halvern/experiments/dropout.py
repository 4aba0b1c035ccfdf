#!/usr/bin/python3
"""Detector-dropout experiment: how the tracker copes when its detections fail.

    python3 -m halvern.experiments.dropout [--out DIR]

Makes flawed detections from the ground truth of the PETS sample (jittered boxes, objects
missed under occlusion and at random, false detections), runs the list API's tracker on the
video with them (and their ids) under several settings and halvern-track on the same boxes
(without ids), and prints the tracking metrics of the detections alone, of each run and of a
SORT-style peer as one table; then a second table of the tool and the peer on a real
detector's output for the sequence (det/det.txt), when the folder has it. DIR (default
./dropout-results) gets the table, the first seed's detections and tracks in the MOTChallenge
text format, a contact sheet and a timeline.
"""

import argparse
import os
import sys
import time

from ..mot_io import MotFormatError, read_mot
from ..tool_exit import tool_main
from . import paths
from .experiment import SETTING_NAMES, run_experiment, setting
from .outputs import write_outputs
from .synthetic import DetectorModel
from .table import format_table
from .real_detector import REAL_DETECTOR_MIN_SCORE, run_real_detector
from .tracking import read_frames

PROG = "halvern-dropout"


def _names(text):
    return [n.strip() for n in text.split(",") if n.strip()]


def _counts(text):
    try:
        counts = [int(n) for n in _names(text)]
    except ValueError:
        raise argparse.ArgumentTypeError(f"expected whole numbers, got '{text}'") from None
    if any(n < 0 for n in counts):
        raise argparse.ArgumentTypeError(f"counts must not be negative, got '{text}'")
    return counts


def parser(setting_names):
    p = argparse.ArgumentParser(prog=PROG, description=__doc__.split("\n\n")[0].strip(),
                                formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--out", metavar="DIR", default="dropout-results",
                   help="folder for the table, files and pictures (default %(default)s)")
    p.add_argument("--frames", type=int, default=0,
                   help="use only the first N frames (default: all)")
    p.add_argument("--seeds", type=int, default=3,
                   help="number of detection sets, pooled in the metrics (default %(default)s)")
    p.add_argument("--seed", type=int, default=1, help="the first seed (default %(default)s)")
    p.add_argument("--settings", type=_names, default=list(setting_names),
                   help=f"comma-separated settings to run (default all: "
                        f"{','.join(setting_names)}); 'designed' is the list API's designed "
                        f"behaviour (its default), 'improved' its improved mode, both fed the "
                        f"detections' ids; 'tool' is halvern-track, which reads no ids")
    p.add_argument("--pictures", metavar="SETTING",
                   help="the setting the pictures show (default: the first one run)")
    p.add_argument("--jitter", type=float, default=0.05,
                   help="sd of box jitter, a share of the box size (default %(default)s)")
    p.add_argument("--occlusion", type=float, default=0.4,
                   help="an object covered more than this by objects in front is missed "
                        "(default %(default)s; 1 turns it off)")
    p.add_argument("--miss-rate", type=float, default=0.04,
                   help="chance per frame that a run of 3-10 misses starts (default %(default)s)")
    p.add_argument("--false-rate", type=float, default=0.08,
                   help="chance per frame of a false detection lasting 1-4 frames "
                        "(default %(default)s)")
    p.add_argument("--hold", type=_counts, default=[0, 2],
                   help="comma-separated frame counts: rows showing the first setting's output "
                        "with boxes kept at most that many frames without a detection "
                        "(default 0,2; empty for none)")
    p.add_argument("--min-score", type=float, default=REAL_DETECTOR_MIN_SCORE,
                   help="real detector's boxes scored below this are not used "
                        "(default %(default)s)")
    p.add_argument("--data", metavar="DIR", default=paths.DATA_DIR,
                   help="the sequence's folder: video.mp4 and gt/gt.txt (default: the copy "
                        "installed with the package, or the source tree's)")
    return p


@tool_main(PROG)
def main(argv=None) -> int:
    p = parser(SETTING_NAMES)
    args = p.parse_args(argv)
    if not args.settings:
        p.error("--settings names no setting")
    if args.frames < 0 or args.seeds < 1:
        p.error("--frames must be 0 or more and --seeds at least 1")
    try:
        settings = [setting(n) for n in args.settings]
        picture = setting(args.pictures) if args.pictures else settings[0]
        model = DetectorModel(position_noise=args.jitter, size_noise=args.jitter,
                              occlusion=args.occlusion, miss_rate=args.miss_rate,
                              false_rate=args.false_rate)
    except (KeyError, ValueError) as e:
        p.error(e.args[0])
    if picture not in settings:
        settings.append(picture)
    try:
        import _halvern_py
    except ImportError as e:
        print(f"{PROG}: error: {e}: build the project and put its module folder on "
              f"PYTHONPATH, or install it (make install)", file=sys.stderr)
        return 1

    start = time.monotonic()
    # DIR is made only when the outputs are written, so a failed start leaves nothing behind.
    try:
        gt = read_mot(os.path.join(args.data, "gt", "gt.txt"), unique_ids=True)
        video = os.path.join(args.data, "video.mp4")
        frames = read_frames(video, args.frames or max(gt))
    except (OSError, MotFormatError) as e:
        reason = f"{e.filename}: {e.strerror}" if isinstance(e, OSError) and e.filename else e
        print(f"{PROG}: error: the sequence in '{args.data}' cannot be read ({reason}); "
              f"--data names a folder holding video.mp4 and gt/gt.txt", file=sys.stderr)
        return 1
    seeds = range(args.seed, args.seed + args.seeds)
    outcome = run_experiment(video, frames, gt, settings, seeds, model, args.hold)
    table = format_table(outcome.rows)
    real_path = os.path.join(args.data, "det", "det.txt")
    if os.path.exists(real_path):
        real = run_real_detector(video, frames, gt, read_mot(real_path), args.min_score)
        table += (f"\n\nThe real detector's output (det/det.txt, boxes scored >= "
                  f"{args.min_score}, no ids):\n\n{format_table(real, notes=False)}")
    header = (f"PETS09-S3-MF1, frames 1-{len(frames)}, {args.seeds} detection set(s) "
              f"(seeds {seeds[0]}-{seeds[-1]}) pooled; pictures: '{picture.name}', "
              f"seed {seeds[0]}")
    title = f"PETS09-S3-MF1, seed {seeds[0]}, tracker: {picture.label}"
    written = write_outputs(args.out, f"{header}\n\n{table}\n", frames, gt, outcome, picture,
                            title)
    print(header)
    print()
    print(table)
    print()
    print(f"{time.monotonic() - start:.1f} s with {_halvern_py.__file__}")
    print(f"written to {args.out}: {', '.join(written)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
