#!/usr/bin/python3
"""Identity switches in a dense synthetic crowd: the tracker halvern-track runs
(`_halvern_py.Tracker` with the tool's settings, colour_weight 1 as the tool has it and 0)
against the SORT-style peer, on the same jittered boxes.

The crowd (crowd_scene.py: about --people people a frame on 1920 x 1080, walking across each
other, entering and leaving) is drawn in four ways, since the tracker reads the frames'
colours: each person in a grey texture of their own, in colours of their own, in one of 4
shared outfits, and all in one outfit (the hard case: look-alikes standing close). Its true
boxes are jittered as the dropout experiment's detector does (5% of the box), and, in a
second set, people mostly hidden behind nearer ones (over 50%) are missed as well. Each
tracker's output is scored against the true boxes; it prints the identity switches, MOTA and
IDF1 of each, and the tracker's switches against the peer's.

    PYTHONPATH=BUILD_DIR/Halvern/HalvernWrapper:Halvern/python:Halvern/testing \\
      /usr/bin/python3 Halvern/bench/crowd_switch_bench.py [--people 40] [--frames 200]
        [--seed 7]
"""
import argparse
import sys
import time
from typing import Dict, List, NamedTuple, Optional, Tuple

import numpy as np

import _halvern_py

from crowd_scene import Crowd, crowd_frames
from halvern.eval.metrics import evaluate
from halvern.experiments.sort_peer import SortPeer
from halvern.experiments.synthetic import DetectorModel, make_detections
from halvern.track.options import TrackOptions
from halvern.track.pipeline import tracker_settings

# (name, outfits as crowd_frames takes them)
SCENES: Tuple[Tuple[str, Optional[int]], ...] = (
    ("grey, own texture", None), ("own colours", 0), ("4 shared outfits", 4),
    ("all alike", 1))
# (name, the detector's flaws): jitter only, and jitter with people hidden behind others missed
DETECTORS = (
    ("jittered", DetectorModel(occlusion=1.0, miss_rate=0.0, false_rate=0.0)),
    ("jittered, hidden missed", DetectorModel(occlusion=0.5, miss_rate=0.0, false_rate=0.0)),
)
COLOUR_WEIGHTS = (1.0, 0.0)

Rows = Dict[int, List[tuple]]  # {frame: [(id, x, y, w, h), ...]}


class Score(NamedTuple):
    switches: int
    mota: float
    idf1: float


def score(truth: Rows, tracks: Rows) -> Score:
    m = evaluate(truth, tracks)
    return Score(int(m["id_switches"]), m["mota"], m["idf1"])


def ground_truth(people: int, frames: int, seed: int) -> Rows:
    """The people's boxes in each frame: the crowd's walk, whatever it is drawn in."""
    crowd, rows = Crowd(people, seed), {}
    for number in range(1, frames + 1):
        rows[number] = [(pid, *box) for pid, box in crowd.boxes()]
        crowd.step()
    return rows


def run_scene(people: int, frames: int, seed: int, outfits: Optional[int],
              detections: Dict[int, list], settings: Dict[str, object]
              ) -> Tuple[Dict[str, Rows], float]:
    """The outputs of the tracker at each colour weight and of the peer over one drawing of
    the crowd, and the tracker's CPU seconds per frame (all its weights together)."""
    trackers = {w: _halvern_py.Tracker(**{**settings, "colour_weight": w})
                for w in COLOUR_WEIGHTS}
    peer = SortPeer()
    out: Dict[str, Rows] = {f"colour_weight {w:g}": {} for w in COLOUR_WEIGHTS}
    out["SORT-style peer"] = {}
    cpu = 0.0
    frames_seen = crowd_frames(people, frames, seed, outfits)
    for number, (image, _) in enumerate(frames_seen, start=1):
        boxes = detections.get(number, [])
        corners = np.array([(b.x, b.y, b.x + b.w, b.y + b.h, 1.0) for b in boxes],
                           np.float64).reshape(-1, 5)
        for weight, tracker in trackers.items():
            start = time.process_time()
            rows = tracker.update(image, corners)
            cpu += time.process_time() - start
            out[f"colour_weight {weight:g}"][number] = [
                (int(r[4]), r[0], r[1], r[2] - r[0], r[3] - r[1]) for r in rows]
        out["SORT-style peer"][number] = [
            (i, *box) for i, box in peer.step([(b.x, b.y, b.w, b.h) for b in boxes])]
    return out, cpu / frames


def main(argv=None) -> int:
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--people", type=int, default=40, help="people a frame (default 40)")
    p.add_argument("--frames", type=int, default=200, help="frames (default 200)")
    p.add_argument("--seed", type=int, default=7, help="the crowd's seed (default 7)")
    args = p.parse_args(argv)
    truth = ground_truth(args.people, args.frames, args.seed)
    per_frame = sum(map(len, truth.values())) / len(truth)
    # The tool's settings for boxes that carry no score (all count as strong).
    settings = tracker_settings(None, TrackOptions(), np.ones(1))
    print(f"Crowd of {per_frame:.1f} people a frame (1920 x 1080), {args.frames} frames, "
          f"seed {args.seed}; tracker settings as halvern-track's: {settings}")
    print()
    print(f"{'detections':<24} {'scene':<18} {'tracker':<18} {'IDsw':>5} {'MOTA':>6} "
          f"{'IDF1':>6} {'IDsw / peer':>11}")
    worse = []
    for detector, model in DETECTORS:
        detections = make_detections(truth, model, args.seed)
        for scene, outfits in SCENES:
            outputs, cpu = run_scene(args.people, args.frames, args.seed, outfits, detections,
                                     settings)
            scores = {name: score(truth, rows) for name, rows in outputs.items()}
            peer = scores["SORT-style peer"]
            for name, s in scores.items():
                ratio = f"{s.switches / peer.switches:.2f}" if peer.switches else "-"
                print(f"{detector:<24} {scene:<18} {name:<18} {s.switches:5d} "
                      f"{100 * s.mota:5.1f}% {100 * s.idf1:5.1f}% {ratio:>11}")
                if name != "SORT-style peer" and s.switches > peer.switches:
                    worse.append(f"{detector}, {scene}, {name}: {s.switches} switches against "
                                 f"the peer's {peer.switches}")
            print(f"{'':<24} {'':<18} (tracker: {1000 * cpu / len(COLOUR_WEIGHTS):.1f} ms "
                  f"of CPU a frame)")
    print()
    print("More switches than the SORT-style peer:" if worse
          else "No setting switches more identities than the SORT-style peer.")
    for line in worse:
        print(f"  {line}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
