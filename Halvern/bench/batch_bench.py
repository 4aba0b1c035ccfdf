#!/usr/bin/python3
"""Throughput of halvern-batch on a collection: videos/s and frames/s with 1, 2 and 4 local
workers, beside a plain loop that runs halvern-track once per video (what a shell script
would do), and the ratio of each to the loop.

The collection is the PETS 2009 S3-MF1 sample (107 frames, 768 x 576, seven pedestrians)
repeated VIDEOS times under different names, with its ground truth as detections. Beside the
figures it prints the two per-video costs a cluster estimate needs: the start-up of one
halvern-track process (interpreter, NumPy, OpenCV and the tracker module) and the decoding of
one video alone.

    PYTHONPATH=BUILD_DIR/Halvern/HalvernWrapper:Halvern/python \
      /usr/bin/python3 Halvern/bench/batch_bench.py [--videos 8] [--workers 1 2 4]
"""
import argparse
import ctypes
import os
import resource
import subprocess
import sys
import tempfile
import time

import cv2

HERE = os.path.dirname(os.path.abspath(__file__))
SEQUENCE = os.path.join(HERE, "..", "data", "pets09-s3mf1")
TARGET_AT_2 = 1.7


def make_collection(folder: str, videos: int) -> str:
    """VIDEOS links to the sample video, each with its detections, in a folder halvern-batch
    scans. Returns the folder."""
    video = os.path.abspath(os.path.join(SEQUENCE, "video.mp4"))
    with open(os.path.join(SEQUENCE, "gt", "gt.txt")) as f:
        detections = f.read()
    os.makedirs(folder)
    for n in range(videos):
        os.symlink(video, os.path.join(folder, f"v{n}.mp4"))
        with open(os.path.join(folder, f"v{n}.det.txt"), "w") as out:
            out.write(detections)
    return folder


def frames_of(video: str) -> int:
    capture = cv2.VideoCapture(video)
    count = 0
    while capture.read()[0]:
        count += 1
    return count


PR_SET_CHILD_SUBREAPER = 36


def adopt_orphans() -> None:
    """Makes the processes our children leave behind (halvern-batch's fork server and its
    children) ours when their parent ends, so that their CPU time is counted too."""
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)


def children_cpu() -> float:
    """CPU seconds of every descendant that has ended, after reaping the adopted ones."""
    while True:
        try:
            os.wait()
        except ChildProcessError:
            break
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def measured(commands) -> tuple:
    """(wall seconds, CPU seconds) of running the commands one after the other."""
    cpu, start = children_cpu(), time.monotonic()
    for command in commands:
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
    wall = time.monotonic() - start
    return wall, children_cpu() - cpu


def halvern_track_loop(collection: str, out: str, videos: int) -> list:
    os.makedirs(out)
    return [[sys.executable, "-m", "halvern.track", os.path.join(collection, f"v{n}.mp4"),
             os.path.join(collection, f"v{n}.det.txt"), "-o", os.path.join(out, f"v{n}.txt"),
             "-q", "--no-progress"] for n in range(videos)]


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--videos", type=int, default=8)
    parser.add_argument("--workers", type=int, nargs="+", default=[1, 2, 4])
    args = parser.parse_args()

    adopt_orphans()
    load_before = os.getloadavg()[0]
    with tempfile.TemporaryDirectory() as work:
        collection = make_collection(os.path.join(work, "videos"), args.videos)
        frames = frames_of(os.path.join(collection, "v0.mp4"))
        startup = min(measured([[sys.executable, "-c", "import halvern.track.pipeline"]])
                      for _ in range(3))
        start = time.monotonic()
        frames_of(os.path.join(collection, "v0.mp4"))
        decode = time.monotonic() - start

        runs = [("halvern-track loop", measured(halvern_track_loop(
            collection, os.path.join(work, "loop"), args.videos)))]
        for workers in args.workers:
            runs.append((f"halvern-batch --workers {workers}", measured(
                [[sys.executable, "-m", "halvern.batch", collection,
                  os.path.join(work, f"batch{workers}"), "--workers", str(workers), "-q",
                  "--no-progress"]])))

    total = frames * args.videos
    print(f"{args.videos} videos of {frames} frames (768 x 576), {os.cpu_count()} CPUs, "
          f"load average {load_before:.1f} before and {os.getloadavg()[0]:.1f} after "
          f"(other work on the machine lowers every figure and ratio)")
    print(f"per video: start-up of a halvern-track process {startup[0]:.2f} s "
          f"({startup[1]:.2f} CPU s), decoding alone {decode:.2f} s "
          f"({frames / decode:.0f} frames/s)")
    print(f"{'run':<26} {'seconds':>8} {'videos/s':>9} {'frames/s':>9} {'vs loop':>8} "
          f"{'CPU s/video':>12}")
    loop_seconds = runs[0][1][0]
    for name, (seconds, cpu) in runs:
        print(f"{name:<26} {seconds:8.2f} {args.videos / seconds:9.3f} {total / seconds:9.1f} "
              f"{loop_seconds / seconds:7.2f}x {cpu / args.videos:12.2f}")
    at_2 = dict(runs).get("halvern-batch --workers 2")
    if at_2:
        ratio = loop_seconds / at_2[0]
        print(f"2 workers against the loop: {ratio:.2f}x (target >= {TARGET_AT_2}x): "
              f"{'met' if ratio >= TARGET_AT_2 else 'NOT met'}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
