"""A small collection of generated clips (two textured objects walking across a textured
background), with detections and ground truth, and the halvern-batch command to run on it."""

import os
import subprocess
import sys

import cv2
import pytest

from textured_scene import textured

WIDTH, HEIGHT = 160, 120
SIZE = (28, 40)


def truth(frame, seed):
    """{object id: (x, y, w, h)} in frame `frame` (from 1)."""
    step = 2 * (frame - 1) % 90
    return {1: (10 + step, 20 + seed % 20, *SIZE), 2: (120 - step, 60, *SIZE)}


def write_clip(folder, name, frames, seed=0):
    """Writes NAME.avi and NAME.det.txt (the boxes of every frame, which are also the ground
    truth); returns (video, detections)."""
    video = os.path.join(folder, f"{name}.avi")
    writer = cv2.VideoWriter(video, cv2.VideoWriter_fourcc(*"MJPG"), 10, (WIDTH, HEIGHT))
    background = textured(HEIGHT, WIDTH, seed + 100)
    textures = {1: textured(SIZE[1], SIZE[0], seed + 1), 2: textured(SIZE[1], SIZE[0], seed + 2)}
    lines = []
    for f in range(1, frames + 1):
        image = background.copy()
        for oid, (x, y, w, h) in truth(f, seed).items():
            image[y:y + h, x:x + w] = textures[oid]
            lines.append(f"{f},{oid},{x},{y},{w},{h},0.9,-1,-1,-1")
        writer.write(image)
    writer.release()
    detections = os.path.join(folder, f"{name}.det.txt")
    with open(detections, "w") as out:
        out.write("\n".join(lines) + "\n")
    return video, detections


def write_manifest(path, rows):
    """rows: dicts with the manifest's columns."""
    columns = ["name", "video", "detections", "ground_truth", "settings"]
    with open(path, "w") as out:
        out.write(",".join(columns) + "\n")
        for row in rows:
            out.write(",".join(row.get(c, "") for c in columns) + "\n")
    return str(path)


@pytest.fixture(scope="session")
def collection(tmp_path_factory):
    """A manifest of three good clips (one with ground truth and one with its own settings)
    and rows that must fail: a file that is no video, a missing video, detections that
    do not parse, a setting that is no number."""
    folder = str(tmp_path_factory.mktemp("collection"))
    for n, frames in enumerate((10, 8, 12)):
        write_clip(folder, f"clip{n}", frames, seed=n)
    with open(os.path.join(folder, "broken.avi"), "wb") as out:
        out.write(b"RIFF not really a video" * 10)
    with open(os.path.join(folder, "bad.det.txt"), "w") as out:
        out.write("1,1,10,20\n")
    manifest = write_manifest(os.path.join(folder, "manifest.csv"), [
        {"video": "clip0.avi", "detections": "clip0.det.txt", "ground_truth": "clip0.det.txt"},
        {"video": "clip1.avi", "detections": "clip1.det.txt",
         "settings": "max_lost=4; compensate_camera_motion=off"},
        {"video": "clip2.avi", "detections": "clip2.det.txt"},
        {"video": "broken.avi", "detections": "clip0.det.txt"},
        {"name": "missing", "video": "nowhere.avi", "detections": "clip0.det.txt"},
        {"name": "bad-detections", "video": "clip0.avi", "detections": "bad.det.txt"},
        {"name": "bad-setting", "video": "clip2.avi", "detections": "clip2.det.txt",
         "settings": "max_lost=soon"},
    ])
    return folder, manifest


GOOD = ["clip0", "clip1", "clip2"]
BAD = {"broken": "cannot be read", "missing": "no such file",
       "bad-detections": "expected 6 to 10 fields separated by commas or whitespace",
       "bad-setting": "max_lost takes a whole number, got 'soon'"}


def run_batch(*args, timeout=300):
    return subprocess.run([sys.executable, "-m", "halvern.batch", *map(str, args)],
                          capture_output=True, text=True, timeout=timeout)
