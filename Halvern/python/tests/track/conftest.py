"""A tiny generated video with two textured objects walking across a textured background,
and its detections file in the MOTChallenge text format."""

import cv2
import pytest

from textured_scene import scene

WIDTH, HEIGHT, FRAMES = 192, 144, 12
SIZE = (32, 48)


def truth(frame):
    """{object id: (x, y, w, h)} in frame `frame` (from 1): object 7 walks right, 4 left."""
    step = 3 * (frame - 1)
    return {7: (30 + step, 40, *SIZE), 4: (130 - step, 70, *SIZE)}


@pytest.fixture
def clip(tmp_path):
    """(video path, detections path) of the generated clip."""
    video = str(tmp_path / "clip.avi")
    writer = cv2.VideoWriter(video, cv2.VideoWriter_fourcc(*"MJPG"), 10, (WIDTH, HEIGHT))
    lines = []
    for f in range(1, FRAMES + 1):
        boxes = truth(f)
        writer.write(scene(HEIGHT, WIDTH, list(boxes.values())))
        lines += [f"{f},{oid},{x},{y},{w},{h},0.9,-1,-1,-1" for oid, (x, y, w, h) in boxes.items()]
    writer.release()
    detections = tmp_path / "dets.txt"
    detections.write_text("\n".join(lines) + "\n")
    return video, str(detections)
