#!/usr/bin/python3
"""What halvern-track costs against decoding its video alone, on PETS09-S2L1 (the file's real
detections) and on a synthetic 1920 x 1080 crowd of 10, 20 and 40 people a frame (their true
boxes, given without ids), and with an ONNX detector in the loop.

Every figure comes from a process of its own, run --rounds times; the median is kept, of the
wall time and of the CPU time (all threads, user and system: steadier when other jobs share
the cores). Per clip it prints, in ms/frame, with each process's peak resident memory:
  - decode: a loop of cv2.VideoCapture reads (FFmpeg, the backend the tool reads files with),
    the loop alone;
  - the whole halvern-track run (start-up, reading the detections, writing the tracks) with
    its defaults, without camera-motion compensation and without colour (what each costs),
    over decode;
  - the detector's own inference (`_halvern_py.Detector.detect` timed on each decoded frame)
    and the whole run with --detector; its ratio is (run - inference) / decode.
The detector is made here (python3-onnx): the input (640 x 640) and output ([1, 84, 8400])
of a small YOLO-style export, its person score the brightness of each cell; its compute is
far below a real model's, so its inference is reported on its own.

It also prints the start-up alone (the interpreter, importing the pipeline, --help), whether
a one-frame run imports cv2 or SciPy and its heaviest imports; the tracker's own cost per
frame by part (`_halvern_py.Tracker.update` on the tool's settings, boxes only, with colour,
with camera motion, with both; decoding not counted); and the ratios against the targets.

    PYTHONPATH=BUILD_DIR/Halvern/HalvernWrapper:Halvern/python:Halvern/testing:Halvern/bench \\
      /usr/bin/python3 Halvern/bench/track_cost_bench.py [--crowd 10,20,40] [--frames 200]
        [--rounds 3] [--s2l1 DIR] [--no-detector]
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
from typing import Dict, List, NamedTuple, Optional, Sequence, Tuple

import numpy as np

from crowd_scene import mean_people, write_crowd

HERE = os.path.dirname(os.path.abspath(__file__))
S2L1 = os.path.join(HERE, "..", "data", "pets09-s2l1")
TOOL = [sys.executable, "-m", "halvern.track"]

TRACK_TARGET = 1.5     # the whole run over decoding
OVERLAP_TARGET = 1.1   # the same, once decoding and tracking overlap
DETECTOR_TARGET = 1.2  # (the run with a detector - the detector's inference) over decoding
HEAVY_IMPORTS = ("cv2", "scipy")  # start-up the tool's path should not pay

# halvern-track's settings whose cost is shown: each switched off alone.
VARIANTS: Dict[str, List[str]] = {
    "track": [],
    "  camera off": ["--set", "compensate_camera_motion=false"],
    "  colour off": ["--set", "colour_weight=0"],
}

# The detector's model: 640 x 640 input, [1, 4 + 80, 8400] output (cells of 8, 16 and 32
# pixels), a person box of 2 x 4 cells on each cell, scored by the cell's brightness.
MODEL_SIZE, MODEL_STRIDES, MODEL_CLASSES = 640, (8, 16, 32), 80
MODEL_BRIGHTNESS = 0.85  # a cell this bright scores 0.5: some 10 to 25 boxes a frame here
MODEL_GAIN = 40.0        # how sharply the score rises around it

# Spawns the command and reports, as the last line of its standard error, the command's wall
# seconds, CPU seconds and peak resident kB. A process's peak counts the memory of the one it
# was started from, so the command is started from this small launcher, not from the
# benchmark (which holds frames and models).
LAUNCH = """
import os, sys, time
start = time.perf_counter()
child = os.posix_spawn(sys.argv[1], sys.argv[1:], os.environ)
_, status, usage = os.wait4(child, 0)
seconds = time.perf_counter() - start
print(seconds, usage.ru_utime + usage.ru_stime, usage.ru_maxrss, file=sys.stderr)
sys.exit(os.waitstatus_to_exitcode(status))
"""

# Children that time their own loop over the video's frames and print: frames, wall seconds,
# CPU seconds (and the boxes found, for the detector).
DECODE = """
import sys, time, cv2
capture = cv2.VideoCapture(sys.argv[1], cv2.CAP_FFMPEG)
start, cpu, frames = time.perf_counter(), time.process_time(), 0
while capture.read()[0]:
    frames += 1
print(frames, time.perf_counter() - start, time.process_time() - cpu)
"""

INFERENCE = """
import sys, time, cv2, _halvern_py
detector = _halvern_py.Detector(sys.argv[2])
capture = cv2.VideoCapture(sys.argv[1], cv2.CAP_FFMPEG)
frames = boxes = wall = cpu = 0
while True:
    ok, frame = capture.read()
    if not ok:
        break
    start, started = time.perf_counter(), time.process_time()
    boxes += len(detector.detect(frame))
    wall, cpu = wall + time.perf_counter() - start, cpu + time.process_time() - started
    frames += 1
print(frames, wall, cpu, boxes)
"""

# The tracker's update alone, per frame, on the tool's settings and the file's thresholds:
# prints the wall ms/frame of each part as name=value.
PARTS = """
import sys, time, cv2, numpy as np, _halvern_py
from halvern.track.options import TrackOptions
from halvern.track.pipeline import detection_table, read_detections, tracker_settings
table = detection_table(read_detections(sys.argv[2]))
tool = tracker_settings(None, TrackOptions(), list(table[:, 5]))
off = dict(tool, compensate_camera_motion=False, colour_weight=0.0)
parts = {"boxes only": (False, off), "frame, both off": (True, off),
         "colour": (True, dict(tool, compensate_camera_motion=False)),
         "camera motion": (True, dict(tool, colour_weight=0.0)),
         "tool (both)": (True, tool)}
trackers = {name: _halvern_py.Tracker(**settings) for name, (_, settings) in parts.items()}
spent = dict.fromkeys(parts, 0.0)
rows = {int(f): table[table[:, 0] == f] for f in np.unique(table[:, 0])}
capture = cv2.VideoCapture(sys.argv[1], cv2.CAP_FFMPEG)
frames = 0
while True:
    ok, frame = capture.read()
    if not ok:
        break
    frames += 1
    t = rows.get(frames, np.zeros((0, 7)))
    boxes = np.column_stack([t[:, 1:3], t[:, 1:3] + t[:, 3:5], t[:, 5:7]])
    for name, (with_frame, _) in parts.items():
        start = time.perf_counter()
        trackers[name].update(frame if with_frame else None, boxes)
        spent[name] += time.perf_counter() - start
print(" ".join(f"{name.replace(' ', '_')}={1000 * s / frames:.3f}" for name, s in spent.items()))
"""


class Run(NamedTuple):
    seconds: float  # wall time
    cpu: float      # processor time of every thread, user and system
    peak_mb: float
    output: str


class Clip(NamedTuple):
    name: str
    video: str
    detections: str


def measured(command: Sequence[str]) -> Run:
    """Runs a child process to its end through LAUNCH: its wall time, CPU time and peak
    resident memory, and its standard output."""
    with tempfile.TemporaryFile() as err:  # a file: a chatty child never blocks on it
        done = subprocess.run([sys.executable, "-I", "-S", "-c", LAUNCH, *command],
                              stdout=subprocess.PIPE, stderr=err, check=False)
        err.seek(0)
        lines = err.read().decode().splitlines()
    if done.returncode != 0:
        shown = " ".join("<script>" if "\n" in c else c for c in command)
        raise SystemExit(f"{shown} failed:\n" + "\n".join(lines[:-1]))
    seconds, cpu, peak_kb = map(float, lines[-1].split())
    return Run(seconds, cpu, peak_kb / 1024.0, done.stdout.decode())


def median_run(command: Sequence[str], rounds: int, own_loop: bool = False) -> Run:
    """The median of `rounds` runs, wall and CPU each. `own_loop`: the child prints the
    times of its loop (after its frame count), which replace the process's."""
    runs = [measured(command) for _ in range(rounds)]
    if own_loop:
        runs = [r._replace(seconds=float(r.output.split()[1]), cpu=float(r.output.split()[2]))
                for r in runs]
    return Run(statistics.median(r.seconds for r in runs), statistics.median(r.cpu for r in runs),
               statistics.median(r.peak_mb for r in runs), runs[0].output)


def tool_run(clip: Clip, extra: Sequence[str], rounds: int, work: str) -> Run:
    detections = [] if "--detector" in extra else [clip.detections]
    return median_run([*TOOL, clip.video, *detections, "-o",
                       os.path.join(work, "tracks.txt"), "-q", "--no-progress", *extra],
                      rounds)


def without_ids(det_path: str) -> str:
    """A copy of a MOTChallenge detections file with every id -1, as a detector gives them."""
    path = os.path.splitext(det_path)[0] + "_noid.txt"
    with open(det_path) as source, open(path, "w") as out:
        for line in source:
            fields = line.split(",")
            out.write(",".join([fields[0], "-1", *fields[2:]]))
    return path


def write_detector_model(path: str) -> str:
    import onnx  # only for the detector: the rest runs without python3-onnx
    import onnx.helper as oh
    import onnx.numpy_helper as onp
    nodes, weights, scores, boxes = [], {}, [], []
    for s in MODEL_STRIDES:
        cells = MODEL_SIZE // s
        weights[f"w{s}"] = np.full((1, 3, s, s), MODEL_GAIN / (3 * s * s), np.float32)
        weights[f"b{s}"] = np.array([-MODEL_GAIN * MODEL_BRIGHTNESS], np.float32)
        weights[f"shape{s}"] = np.array([1, 1, cells * cells], np.int64)
        nodes += [oh.make_node("Conv", ["images", f"w{s}", f"b{s}"], [f"lit{s}"],
                               kernel_shape=[s, s], strides=[s, s]),
                  oh.make_node("Sigmoid", [f"lit{s}"], [f"p{s}"]),
                  oh.make_node("Reshape", [f"p{s}", f"shape{s}"], [f"score{s}"])]
        scores.append(f"score{s}")
        gy, gx = np.mgrid[0:cells, 0:cells]
        boxes.append(np.stack([(gx.ravel() + 0.5) * s, (gy.ravel() + 0.5) * s,
                               np.full(cells * cells, 2 * s), np.full(cells * cells, 4 * s)]))
    candidates = sum((MODEL_SIZE // s) ** 2 for s in MODEL_STRIDES)
    weights["boxes"] = np.concatenate(boxes, axis=1).astype(np.float32)[None]
    weights["others"] = np.zeros((1, MODEL_CLASSES - 1, candidates), np.float32)
    nodes += [oh.make_node("Concat", scores, ["person"], axis=2),
              oh.make_node("Concat", ["boxes", "person", "others"], ["output"], axis=1)]
    tensor = onnx.TensorProto.FLOAT
    graph = oh.make_graph(
        nodes, "detector",
        [oh.make_tensor_value_info("images", tensor, [1, 3, MODEL_SIZE, MODEL_SIZE])],
        [oh.make_tensor_value_info("output", tensor, [1, 4 + MODEL_CLASSES, candidates])],
        initializer=[onp.from_array(v, k) for k, v in weights.items()])
    model = oh.make_model(graph, opset_imports=[oh.make_opsetid("", 12)])
    model.ir_version = 7
    onnx.save(model, path)
    return path


def import_times(command: Sequence[str]) -> Dict[str, float]:
    """{top-level module: cumulative import ms} of a run under -X importtime."""
    err = subprocess.run([sys.executable, "-X", "importtime", *command[1:]], text=True,
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, check=True).stderr
    times = {}
    for line in err.splitlines():
        fields = line.split("|")
        if line.startswith("import time:") and len(fields) == 3 and fields[2][1:2] != " ":
            name, cumulative = fields[2].strip(), fields[1].strip()
            if cumulative.isdigit():
                times[name] = int(cumulative) / 1000.0
    return times


def start_up(rounds: int, clip: Optional[Clip], work: str) -> Run:
    """Prints the start-up figures; returns --help's run, the tool's start-up."""
    print("Start-up (whole process)        wall s   cpu s  peak MB")
    commands = {"interpreter alone": [sys.executable, "-c", "pass"],
                "import halvern.track.pipeline":
                    [sys.executable, "-c", "import halvern.track.pipeline"],
                "halvern-track --help": [*TOOL, "--help"]}
    for name, command in commands.items():
        run = median_run(command, rounds)
        print(f"{name:<30} {run.seconds:>7.2f} {run.cpu:>7.2f} {run.peak_mb:>8.0f}")
    if clip:
        one_frame = [*TOOL, clip.video, clip.detections, "-o",
                     os.path.join(work, "tracks.txt"), "-q", "--no-progress", "--max-frames", "1"]
        times = import_times(one_frame)
        heavy = ", ".join(f"{m} {'IMPORTED' if m in times else 'not imported'}"
                          for m in HEAVY_IMPORTS)
        top = sorted(times.items(), key=lambda item: -item[1])[:4]
        print(f"a one-frame run: {heavy}; heaviest imports (ms): "
              + ", ".join(f"{m} {ms:.0f}" for m, ms in top))
    return run


def ms(run: Run, frames: int) -> str:
    return f"{1000 * run.seconds / frames:>8.2f} {1000 * run.cpu / frames:>8.2f}"


def ratios(wall: float, cpu: float, decoded: Run) -> str:
    return f"{wall / decoded.seconds:>6.2f}x {cpu / decoded.cpu:>6.2f}x"


class Figures(NamedTuple):
    """A clip's ratios against the targets, wall and CPU: the whole run over decode, the same
    less the start-up, and (with a detector) the run less its inference over decode."""
    track: Tuple[float, float]
    steady: float
    detector: Optional[Tuple[float, float]]
    peak_mb: float


def measure(clip: Clip, args: argparse.Namespace, model: Optional[str], start: Run,
            work: str) -> Figures:
    decoded = median_run([sys.executable, "-c", DECODE, clip.video], args.rounds, True)
    frames = int(decoded.output.split()[0])
    print(f"{clip.name} ({frames} frames)")
    print(f"  {'decode':<24} {ms(decoded, frames)} {'':>15} {decoded.peak_mb:>8.0f}")
    runs = {name: tool_run(clip, extra, args.rounds, work) for name, extra in VARIANTS.items()}
    for name, run in runs.items():
        print(f"  {name:<24} {ms(run, frames)} {ratios(run.seconds, run.cpu, decoded)} "
              f"{run.peak_mb:>8.0f}", flush=True)
    detector = None
    if model:
        inference = median_run([sys.executable, "-c", INFERENCE, clip.video, model],
                               args.rounds, True)
        boxes = int(inference.output.split()[3]) / frames
        run = tool_run(clip, ["--detector", model], args.rounds, work)
        wall, cpu = run.seconds - inference.seconds, run.cpu - inference.cpu
        print(f"  {'inference':<24} {ms(inference, frames)} {'':>15} {inference.peak_mb:>8.0f}"
              f"  ({boxes:.0f} boxes/frame)")
        print(f"  {'track --detector':<24} {ms(run, frames)} {ratios(wall, cpu, decoded)} "
              f"{run.peak_mb:>8.0f}  (ratio: less inference)", flush=True)
        detector = (wall / decoded.seconds, cpu / decoded.cpu)
    parts = measured([sys.executable, "-c", PARTS, clip.video, clip.detections])
    print("  Tracker.update alone, wall ms/frame: "
          + ", ".join(p.replace("_", " ").replace("=", " ") for p in parts.output.split()))
    tool = runs["track"]
    return Figures((tool.seconds / decoded.seconds, tool.cpu / decoded.cpu),
                   (tool.seconds - start.seconds) / decoded.seconds, detector, tool.peak_mb)


def verdict(ratio: float, target: float) -> str:
    return f"{ratio:.2f}x {'ok' if ratio <= target else 'MISSED'}"


def summary(figures: Dict[str, Figures]) -> None:
    print(f"\nAgainst the targets: halvern-track <= {TRACK_TARGET}x decode (wall; cpu beside "
          f"it), and <= {OVERLAP_TARGET}x once decode and tracking overlap (here: the run less "
          f"its start-up); with a detector, <= inference + {DETECTOR_TARGET}x decode")
    print(f"{'clip':<26} {'track wall':>13} {'track cpu':>13} {'less start':>13} "
          f"{'detector wall':>14} {'detector cpu':>14} {'peak MB':>8}")
    for name, f in figures.items():
        detector = ([verdict(r, DETECTOR_TARGET) for r in f.detector] if f.detector
                    else ["-", "-"])
        print(f"{name:<26} {verdict(f.track[0], TRACK_TARGET):>13} "
              f"{verdict(f.track[1], TRACK_TARGET):>13} {verdict(f.steady, OVERLAP_TARGET):>13} "
              f"{detector[0]:>14} {detector[1]:>14} {f.peak_mb:>8.0f}")
    crowds = [f.peak_mb for name, f in figures.items() if name.startswith("crowd")]
    if len(crowds) > 1:
        print(f"peak memory over the crowds: {min(crowds):.0f} to {max(crowds):.0f} MB")


def main() -> None:
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--s2l1", default=S2L1, help="the PETS09-S2L1 folder (video.mp4, det/)")
    p.add_argument("--crowd", default="10,20,40", help="people per frame of the crowds")
    p.add_argument("--frames", type=int, default=200, help="frames of each crowd")
    p.add_argument("--rounds", type=int, default=3, help="runs of each, the median kept")
    p.add_argument("--no-detector", action="store_true", help="skip the detector in the loop")
    args = p.parse_args()

    with tempfile.TemporaryDirectory() as work:
        clips = []
        video = os.path.join(args.s2l1, "video.mp4")
        if os.path.isfile(video):
            clips.append(Clip("PETS09-S2L1", video,
                                       os.path.join(args.s2l1, "det", "det.txt")))
        else:
            print(f"{video} is missing: PETS09-S2L1 is skipped")
        for people in (int(n) for n in args.crowd.split(",") if n):
            scene = os.path.join(work, f"crowd{people}")
            os.mkdir(scene)
            video, det = write_crowd(scene, people, args.frames)
            clips.append(Clip(f"crowd 1080p, {mean_people(det):.0f} ppl", video,
                                       without_ids(det)))
        model = None if args.no_detector else write_detector_model(
            os.path.join(work, "detector.onnx"))

        start = start_up(args.rounds, clips[0] if clips else None, work)
        print(f"\n{'':<26} {'ms/frame':^17} {'over decode':^15}")
        print(f"{'':<26} {'wall':>8} {'cpu':>8} {'wall':>7} {'cpu':>7} {'peak MB':>8}")
        figures = {c.name: measure(c, args, model, start, work) for c in clips}
    summary(figures)


if __name__ == "__main__":
    main()
