"""halvern-track on the inputs people have (a video, a folder or pattern of frames, a stream,
space-separated or per-frame label detections, a frame range), its outputs ("-", scores,
rounding) and the warnings and errors of a user's mistakes."""
import http.server
import os
import subprocess
import sys
import threading

import cv2
import numpy as np
import pytest

from conftest import FRAMES, HEIGHT, WIDTH, truth
from halvern.mot_io import parse_mot, read_mot
from textured_scene import scene


def run_tool(*args):
    return subprocess.run([sys.executable, "-m", "halvern.track", *map(str, args)],
                          capture_output=True, text=True, timeout=300)


@pytest.fixture
def frames_folder(tmp_path):
    """The clip's frames as lossless PNG files in img1/, with a seqinfo.ini beside it."""
    folder = tmp_path / "seq" / "img1"
    folder.mkdir(parents=True)
    for f in range(1, FRAMES + 1):
        cv2.imwrite(str(folder / f"{f:06d}.png"), scene(HEIGHT, WIDTH, list(truth(f).values())))
    (tmp_path / "seq" / "seqinfo.ini").write_text("[Sequence]\nframeRate=10\n")
    return folder


def tracks_of(*args):
    out = run_tool(*args, "-o", "-", "-q")
    assert out.returncode == 0, out.stderr
    return out.stdout


def boxes_by_frame(text):
    return {f: sorted((b.id, round(b.x), round(b.y), b.w, b.h) for b in boxes)
            for f, boxes in parse_mot(text.splitlines()).items()}


def test_a_folder_a_pattern_and_a_video_of_the_same_frames_track_alike(clip, frames_folder):
    video, detections = clip
    folder = tracks_of(frames_folder.parent, detections)  # the sequence folder: its img1/
    assert folder == tracks_of(frames_folder / "%06d.png", detections)
    # The video's frames went through a lossy codec: the same objects, boxes within a pixel.
    assert boxes_by_frame(tracks_of(video, detections)) == boxes_by_frame(folder)
    assert len(boxes_by_frame(folder)) == FRAMES


def test_detections_as_space_separated_text_or_label_files(clip, tmp_path):
    video, detections = clip
    lines = open(detections).read().splitlines()
    spaced = tmp_path / "spaced.txt"
    spaced.write_text("".join(" ".join(line.split(",")) + "\n" for line in lines))
    labels = tmp_path / "labels"
    labels.mkdir()
    for line in lines:
        f, _, x, y, w, h, conf = map(float, line.split(",")[:7])
        with open(labels / f"frame_{int(f):04d}.txt", "a") as out:
            out.write(f"0 {(x + w / 2) / WIDTH} {(y + h / 2) / HEIGHT} {w / WIDTH} {h / HEIGHT} "
                      f"{conf}\n")
    expected = tracks_of(video, detections)
    assert tracks_of(video, spaced) == expected
    assert boxes_by_frame(tracks_of(video, labels)) == boxes_by_frame(expected)


def test_tracks_go_to_standard_output_with_scores_and_rounded_boxes(clip):
    video, detections = clip
    out = run_tool(video, detections, "-o", "-")
    assert out.returncode == 0, out.stderr
    rows = parse_mot(out.stdout.splitlines())
    assert sum(len(b) for b in rows.values()) == 2 * FRAMES
    assert {b.conf for boxes in rows.values() for b in boxes} == {0.9}
    assert all(len(field.partition(".")[2]) <= 2
               for line in out.stdout.splitlines() for field in line.split(",")[2:6])
    # The summary goes to standard error, beside the tracks: one line per object.
    assert "2 objects" in out.stderr and "   id  first   last  matched  filled" in out.stderr


def test_a_frame_range(clip):
    video, detections = clip
    rows = parse_mot(tracks_of(video, detections, "--first-frame", 3, "--max-frames", 5)
                     .splitlines())
    assert sorted(rows) == [3, 4, 5, 6, 7]


def test_a_stream_is_tracked_as_it_comes(clip, frames_folder):
    video, detections = clip
    jpegs = [cv2.imencode(".jpg", cv2.imread(str(frames_folder / f"{f:06d}.png")))[1].tobytes()
             for f in range(1, FRAMES + 1)]

    class Stream(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            self.send_response(200)
            self.send_header("Content-Type", "multipart/x-mixed-replace; boundary=frame")
            self.end_headers()
            for jpeg in jpegs:
                self.wfile.write(b"--frame\r\nContent-Type: image/jpeg\r\nContent-Length: "
                                 + str(len(jpeg)).encode() + b"\r\n\r\n" + jpeg + b"\r\n")

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Stream)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    try:
        url = f"http://127.0.0.1:{server.server_port}/stream.mjpg"
        rows = boxes_by_frame(tracks_of(url, detections))
    finally:
        server.shutdown()
    # The same objects in every frame, boxes within a pixel (JPEG's colours differ a little).
    assert rows == boxes_by_frame(tracks_of(frames_folder, detections))


def truncated_copy(video, path):
    data = open(video, "rb").read()
    path.write_bytes(data[:len(data) // 2])
    return path


@pytest.mark.parametrize("change, status, message", [
    # Detections made for a frame twice the size: some boxes outside, or all of them.
    (lambda v, d, tmp: (v, shifted(d, tmp, lambda f, x: x + (WIDTH if f > 6 else 0))), 0,
     "lie mostly outside the 192x144 frames: were they made for another resolution?"),
    (lambda v, d, tmp: (v, shifted(d, tmp, lambda f, x: x + 2 * WIDTH)), 1,
     "no box lies inside the 192x144 frames"),
    (lambda v, d, tmp: (v, written(tmp / "empty.txt", "")), 0, "hold no box: nothing to track"),
    (lambda v, d, tmp: (v, d, "--min-score", "1e9"), 0, "nothing to track"),
    (lambda v, d, tmp: (truncated_copy(v, tmp / "cut.avi"), d), 1,
     "ends at frame"),
])
def test_mistakes_are_told(clip, tmp_path, change, status, message):
    out = run_tool(*change(*clip, tmp_path), "-o", tmp_path / "t.txt")
    assert out.returncode == status, out.stderr
    assert message in out.stderr and "Traceback" not in out.stderr
    assert os.path.exists(tmp_path / "t.txt") == (status == 0)


def written(path, text):
    path.write_text(text)
    return path


def shifted(detections, tmp_path, move):
    lines = []
    for line in open(detections).read().splitlines():
        fields = line.split(",")
        fields[2] = str(move(int(fields[0]), float(fields[2])))
        lines.append(",".join(fields))
    return written(tmp_path / "moved.txt", "\n".join(lines) + "\n")


def test_the_annotated_video_shows_every_frame(clip, tmp_path):
    video, detections = clip
    annotated = tmp_path / "a.mp4"
    out = run_tool(video, detections, "-o", tmp_path / "t.txt", "--annotate", annotated)
    assert out.returncode == 0, out.stderr
    capture = cv2.VideoCapture(str(annotated))
    assert int(capture.get(cv2.CAP_PROP_FRAME_COUNT)) == FRAMES
    assert read_mot(tmp_path / "t.txt")


def test_a_detector_in_the_loop_tracks_what_it_finds(tmp_path):
    # Two bright squares on a dark 128 x 96 folder of frames, found by a model of bright
    # 8-pixel cells (its 64 x 64 input sees the frame at half size: 16-pixel squares).
    from onnx_models import grid_model
    model = grid_model(tmp_path / "cells.onnx", "rows")
    frames = tmp_path / "frames"
    frames.mkdir()
    squares = [(32, 32), (80, 48)]
    for f in range(1, 9):
        image = np.zeros((96, 128, 3), np.uint8)
        for x, y in squares:
            image[y:y + 16, x:x + 16] = 255
        cv2.imwrite(str(frames / f"{f:04d}.png"), image)
    saved = tmp_path / "found.txt"
    out = run_tool(frames, "--detector", model, "--save-detections", saved, "-o", "-", "-q")
    assert out.returncode == 0, out.stderr
    rows = parse_mot(out.stdout.splitlines())
    assert sorted(rows) == list(range(1, 9))
    for boxes in rows.values():
        assert sorted((b.id, b.x, b.y, b.w, b.h) for b in boxes) == \
            [(1, 32, 32, 16, 16), (2, 80, 48, 16, 16)]
    found = read_mot(saved)
    assert sum(len(b) for b in found.values()) == 16 and {b.id for b in found[1]} == {-1}
