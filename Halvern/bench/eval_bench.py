#!/usr/bin/python3
"""Times the evaluation of synthetic sequences: objects walking across a frame, tracks made
from them with jitter, dropped runs, id changes and false positives.

One file (read and scored as it stands) against a folder of sequences in the benchmark's
layout (9 fields: a tenth of the objects distractors, some rows ignored, the rules applied),
each timed per frame.

    PYTHONPATH=Halvern/python /usr/bin/python3 Halvern/bench/eval_bench.py \\
        [--frames 1000] [--objects 50] [--sequences 7] [--rounds 3]
"""

import argparse
import os
import tempfile
import time

import numpy as np

from halvern.eval.folder import score_folder
from halvern.eval.metrics import evaluate
from halvern.mot_io import read_mot, write_mot

STATIC_PERSON = 7


def synthetic(frames: int, objects: int, seed: int = 1):
    rng = np.random.default_rng(seed)
    start = rng.uniform(0, 1800, (objects, 2))
    speed = rng.uniform(-2, 2, (objects, 2))
    size = rng.uniform([30, 60], [80, 200], (objects, 2))
    gt, tracks = {}, {}
    next_id = objects + 1
    track_id = np.arange(1, objects + 1)
    for f in range(1, frames + 1):
        pos = (start + speed * f) % 1800
        gt[f] = [(o + 1, *pos[o], *size[o]) for o in range(objects)]
        # A track now and then loses its object and comes back under a new id.
        change = rng.random(objects) < 0.002
        track_id[change] = np.arange(next_id, next_id + change.sum())
        next_id += int(change.sum())
        seen = rng.random(objects) > 0.05
        jitter = rng.normal(0, 3, (objects, 2))
        rows = [(int(track_id[o]), *(pos[o] + jitter[o]), *size[o], 0.9)
                for o in range(objects) if seen[o]]
        rows += [(100000 + f * 10 + k, *rng.uniform(0, 1800, 2), 50, 100, 0.3)
                 for k in range(rng.poisson(1))]
        tracks[f] = rows
    return gt, tracks


def write_benchmark_gt(path: str, gt) -> None:
    """The ground truth in the 9-field layout: every tenth object a static person, and
    every fiftieth frame of the others ignored (conf 0)."""
    with open(path, "w", encoding="utf-8") as f:
        for frame, rows in gt.items():
            for obj, x, y, w, h in rows:
                cls = STATIC_PERSON if obj % 10 == 0 else 1
                conf = 0 if cls != 1 or (frame + obj) % 50 == 0 else 1
                f.write(f"{frame},{obj},{x:.2f},{y:.2f},{w:.2f},{h:.2f},{conf},{cls},1\n")


def best_of(rounds: int, work) -> float:
    times = []
    for _ in range(rounds):
        t0 = time.perf_counter()
        work()
        times.append(time.perf_counter() - t0)
    return min(times)


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--frames", type=int, default=1000)
    parser.add_argument("--objects", type=int, default=50)
    parser.add_argument("--sequences", type=int, default=7)
    parser.add_argument("--rounds", type=int, default=3, help="best of this many runs")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as tmp:
        gt, tracks = synthetic(args.frames, args.objects)
        gt_path, tracks_path = os.path.join(tmp, "gt.txt"), os.path.join(tmp, "tracks.txt")
        write_mot(gt_path, gt)
        write_mot(tracks_path, tracks)
        one = {}

        def one_file() -> None:
            one["result"] = evaluate(read_mot(gt_path, True), read_mot(tracks_path, True))

        one_seconds = best_of(args.rounds, one_file)

        gt_dir, tracks_dir = os.path.join(tmp, "gt"), os.path.join(tmp, "tracks")
        os.makedirs(tracks_dir)
        for s in range(args.sequences):
            name = f"SEQ-{s + 1:02d}"
            os.makedirs(os.path.join(gt_dir, name, "gt"))
            gt, tracks = synthetic(args.frames, args.objects, seed=s + 2)
            write_benchmark_gt(os.path.join(gt_dir, name, "gt", "gt.txt"), gt)
            write_mot(os.path.join(tracks_dir, name + ".txt"), tracks)
        folder = {}

        def whole_folder() -> None:
            folder["result"] = score_folder(gt_dir, tracks_dir).combined

        folder_seconds = best_of(args.rounds, whole_folder)

    per_frame = 1e3 * one_seconds / args.frames
    folder_per_frame = 1e3 * folder_seconds / (args.frames * args.sequences)
    for label, seconds, frames, r in (
            ("one file", one_seconds, args.frames, one["result"]),
            (f"folder of {args.sequences}", folder_seconds, args.frames * args.sequences,
             folder["result"])):
        print(f"{label:>12}: {frames} frames x {args.objects} objects, read and scored in "
              f"{seconds:.3f} s = {1e3 * seconds / frames:.3f} ms per frame "
              f"(MOTA {100 * r['mota']:.1f}%, IDF1 {100 * r['idf1']:.1f}%, "
              f"HOTA {100 * r['hota']:.1f}%)")
    print(f"folder / one file, time per frame: {folder_per_frame / per_frame:.2f} "
          f"(best of {args.rounds})")


if __name__ == "__main__":
    main()
