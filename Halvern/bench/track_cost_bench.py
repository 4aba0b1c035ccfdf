#!/usr/bin/python3
"""What halvern-track costs against decoding its video alone, on PETS09-S2L1 (the real
detector's boxes, --min-score 40) and on a synthetic 1920 x 1080 crowd of 10, 20 and 40
people a frame (boxes with ids), with the tracker's image work (feature checks and the
recovery search) on and off.

Each figure comes from its own process: decoding is a loop of VideoCapture reads (the loop
alone), tracking the whole halvern-track run (start-up, reading the detections, writing the
tracks). It prints,
per run, ms/frame of both, their ratio and the peak resident memory of each process.

    PYTHONPATH=BUILD_DIR/Halvern/HalvernWrapper:Halvern/python:Halvern/testing \
      /usr/bin/python3 Halvern/bench/track_cost_bench.py [--crowd 10,20,40] [--frames 200]
        [--rounds 1] [--s2l1 DIR]
"""
import argparse
import os
import subprocess
import sys
import tempfile
import time
from typing import Dict, List, NamedTuple, Sequence, Tuple

from crowd_scene import mean_people, write_crowd

HERE = os.path.dirname(os.path.abspath(__file__))
S2L1 = "/work/shared/testdata/tracking/pets09-s2l1"

# The image work (feature checks and the recovery search): off is halvern-track's own default;
# lean runs the checks only where boxes overlap, on tight canvases.
IMAGE_WORK = ["--set", "detect_track_failure=true", "--set", "recover_track=true"]
MODES: Dict[str, List[str]] = {
    "off": [],
    "on": IMAGE_WORK,
    "lean": IMAGE_WORK + ["--set", "check_on_overlap=true", "--set", "tight_feature_canvas=true"],
}

DECODE = """
import sys, time, cv2
capture = cv2.VideoCapture(sys.argv[1], cv2.CAP_FFMPEG)
start, cpu, frames = time.perf_counter(), time.process_time(), 0
while capture.read()[0]:
    frames += 1
print(frames, time.perf_counter() - start, time.process_time() - cpu)
"""


class Run(NamedTuple):
    seconds: float  # wall time
    cpu: float      # processor time of every thread, user and system
    peak_mb: float
    output: str


def measured(command: Sequence[str]) -> Run:
    """Runs a child process to its end: wall time, peak resident memory (from its own
    rusage, read when it is reaped) and standard output."""
    with tempfile.TemporaryFile() as err:  # a file: a chatty child never blocks on it
        start = time.perf_counter()
        child = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=err)
        out = child.stdout.read() if child.stdout else b""
        _, status, usage = os.wait4(child.pid, 0)
        seconds = time.perf_counter() - start
        child.returncode = os.waitstatus_to_exitcode(status)
        if child.stdout:
            child.stdout.close()
        if child.returncode != 0:
            err.seek(0)
            raise SystemExit(f"{' '.join(command)} failed:\n{err.read().decode()}")
    return Run(seconds, usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024.0,
               out.decode())


def decode(video: str, rounds: int) -> Tuple[int, Run]:
    """(frames, the fastest round) of decoding the video alone; its times are the decoding
    loop's own (no start-up)."""
    runs = [measured([sys.executable, "-c", DECODE, video]) for _ in range(rounds)]
    frames = int(runs[0].output.split()[0])
    loops = [r._replace(seconds=float(r.output.split()[1]), cpu=float(r.output.split()[2]))
             for r in runs]
    return frames, min(loops, key=lambda r: r.seconds)


def track(video: str, detections: str, extra: Sequence[str], rounds: int,
          work: str) -> Run:
    """The fastest of `rounds` halvern-track runs."""
    command = [sys.executable, "-m", "halvern.track", video, detections, "-o",
               os.path.join(work, "tracks.txt"), "-q", "--no-progress", *extra]
    return min((measured(command) for _ in range(rounds)), key=lambda r: r.seconds)


def row(name: str, mode: str, frames: int, decoded: Run, tracked: Run, start: Run) -> str:
    d, t = (1000.0 * r.seconds / frames for r in (decoded, tracked))
    dc, tc = (1000.0 * r.cpu / frames for r in (decoded, tracked))
    steady = tc - 1000.0 * start.cpu / frames
    return (f"{name:<22} {mode:<4} {d:>7.2f} {t:>7.2f} {t / d:>6.1f}x {dc:>7.2f} {tc:>7.2f} "
            f"{tc / dc:>6.1f}x {steady / dc:>6.1f}x {decoded.peak_mb:>7.0f} "
            f"{tracked.peak_mb:>7.0f}")


def main() -> None:
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--s2l1", default=S2L1, help="the PETS09-S2L1 folder (video.mp4, det/)")
    p.add_argument("--crowd", default="10,20,40", help="people per frame of the crowds")
    p.add_argument("--frames", type=int, default=200, help="frames of each crowd")
    p.add_argument("--rounds", type=int, default=1, help="runs of each, the fastest kept")
    p.add_argument("--modes", default=",".join(MODES), help="image work: off, on, lean")
    args = p.parse_args()
    modes = args.modes.split(",")

    start = min((measured([sys.executable, "-m", "halvern.track", "--help"])
                 for _ in range(3)), key=lambda r: r.cpu)
    print(f"halvern-track's start-up (imports): {start.seconds:.2f} s wall, {start.cpu:.2f} s cpu")
    print(f"{'':<27} {'wall ms/frame':^23} {'cpu ms/frame':^31} {'peak MB':^15}")
    print(f"{'sequence':<22} {'img':<4} {'decode':>7} {'track':>7} {'ratio':>7} {'decode':>7} "
          f"{'track':>7} {'ratio':>7} {'steady':>7} {'decode':>7} {'track':>7}")
    with tempfile.TemporaryDirectory() as work:
        video = os.path.join(args.s2l1, "video.mp4")
        if os.path.isfile(video):
            det = os.path.join(args.s2l1, "det", "det.txt")
            frames, decoded = decode(video, args.rounds)
            for mode in modes:
                r = track(video, det, ["--min-score", "40", *MODES[mode]], args.rounds, work)
                print(row("PETS09-S2L1", mode, frames, decoded, r, start), flush=True)
        else:
            print(f"{video} is missing: PETS09-S2L1 is skipped")
        for people in (int(n) for n in args.crowd.split(",") if n):
            scene = os.path.join(work, f"crowd{people}")
            os.mkdir(scene)
            video, det = write_crowd(scene, people, args.frames)
            frames, decoded = decode(video, args.rounds)
            name = f"crowd 1080p, {mean_people(det):.0f} ppl"
            for mode in modes:
                r = track(video, det, MODES[mode], args.rounds, work)
                print(row(name, mode, frames, decoded, r, start), flush=True)
    print("\nratio: halvern-track's time over decoding's (cpu: the processor time of all its "
          "threads,\nsteadier on a busy machine; steady: the cpu ratio less the start-up, as on a "
          "long video);\ntargets: S2L1 <= 2x, the 40-people crowd <= 3x, and peak memory flat in "
          "the number of people")


if __name__ == "__main__":
    main()
