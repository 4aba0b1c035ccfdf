"""The benchmark's sequences, their score-threshold grids, and each one made ready to run.

A sequence's folder holds video.mp4, gt/gt.txt and det/det.txt (a real detector's boxes and
scores, no ids); nothing else in it is read (the moving-camera sequence's camera.txt, its true
motion, is for checking an estimate, never for a tracker). Its detector's scores have their own scale, so each sequence has its own
grid of thresholds, every method being run at each of them.
"""

import os
from typing import Any, Dict, Mapping, NamedTuple, Sequence as Seq, Tuple

import cv2

from halvern.eval.rules import apply_rules, detect
from halvern.eval.sequence import read_ground_truth, score_sequence, sequence_info
from halvern.mot_io import MotFrames, read_mot, write_mot

from .stopwatch import Stopwatch, Timing


class SequenceSetup(NamedTuple):
    name: str
    folder: str                     # under the data folder
    thresholds: Tuple[float, ...]   # the detector's scores tried as thresholds


# The grid of every sequence, in one table.
SEQUENCES: Tuple[SequenceSetup, ...] = (
    SequenceSetup("PETS09-S3MF1", "pets09-s3mf1", (0.0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7)),
    SequenceSetup("PETS09-S2L1", "pets09-s2l1", (0, 10, 20, 30, 40, 50, 60, 70)),
    # S2L1 through a camera that pans, shakes, zooms and rolls: the same detector's scores.
    SequenceSetup("PETS09-S2L1-moving", "pets09-s2l1-moving", (0, 10, 20, 30, 40, 50, 60, 70)),
)
SEQUENCE_NAMES = tuple(s.name for s in SEQUENCES)


def sequence_setup(name: str) -> SequenceSetup:
    for s in SEQUENCES:
        if s.name.lower() == name.lower():
            return s
    raise KeyError(f"unknown sequence '{name}' (known: {', '.join(SEQUENCE_NAMES)})")


class Sequence(NamedTuple):
    setup: SequenceSetup
    video: str             # the video (with a frame limit, a copy of its first frames)
    detections_path: str   # the detector's output as a file (cut to the frames likewise)
    detections: MotFrames
    perfect_path: str      # the ground truth's counted rows with their ids, scored 1
    truth: MotFrames       # the ground truth's rows, as the file has them
    benchmark: str         # whose rules of what counts apply to them
    frames: int
    decode: Timing         # decoding the video alone, the better of two passes

    def score(self, tracks: Mapping[int, Seq]) -> Dict[str, Any]:
        """The metrics of a tracker's output, as the benchmark counts them."""
        return score_sequence(self.truth, tracks, benchmark=self.benchmark)


def _decode(path: str, limit: int = 0) -> Tuple[int, Timing]:
    """(frames, time) to decode the video, or its first `limit` frames."""
    watch = Stopwatch()
    capture = cv2.VideoCapture(path)
    try:
        if not capture.isOpened():
            raise OSError(f"video '{path}' cannot be opened")
        count = 0
        while (not limit or count < limit) and capture.read()[0]:
            count += 1
    finally:
        capture.release()
    if not count:
        raise OSError(f"video '{path}' has no readable frame")
    return count, watch.read()


def _cut_video(path: str, out: str, frames: int) -> None:
    capture = cv2.VideoCapture(path)
    writer = None
    try:
        for _ in range(frames):
            ok, image = capture.read()
            if not ok:
                break
            if writer is None:
                size = (image.shape[1], image.shape[0])
                writer = cv2.VideoWriter(out, cv2.VideoWriter_fourcc(*"MJPG"),
                                         capture.get(cv2.CAP_PROP_FPS) or 7.0, size)
            writer.write(image)
    finally:
        capture.release()
        if writer is not None:
            writer.release()
    if writer is None:
        raise OSError(f"video '{path}' has no readable frame")


def _within(rows: MotFrames, frames: int) -> MotFrames:
    return {f: list(bs) for f, bs in rows.items() if 1 <= f <= frames}


def prepare(setup: SequenceSetup, data_dir: str, work_dir: str, max_frames: int = 0) -> Sequence:
    """Reads the sequence from `data_dir`/its folder; with `max_frames`, cuts it to its first
    frames (files in `work_dir`). Its ground truth is counted by the rules of the benchmark
    its layout tells. Raises OSError or ValueError (MotFormatError) for unreadable inputs."""
    folder = os.path.join(data_dir, setup.folder)
    video = os.path.join(folder, "video.mp4")
    detections_path = os.path.join(folder, "det", "det.txt")
    gt_path = os.path.join(folder, "gt", "gt.txt")
    info = sequence_info(gt_path, setup.name)
    gt = read_ground_truth(gt_path, info=info)
    benchmark = detect(gt.columns, info.name)
    detections = read_mot(detections_path)
    frames, decode = _decode(video, max_frames)
    os.makedirs(work_dir, exist_ok=True)
    if max_frames:
        video = os.path.join(work_dir, f"{setup.folder}.avi")
        _cut_video(os.path.join(folder, "video.mp4"), video, frames)
        detections = _within(detections, frames)
        detections_path = os.path.join(work_dir, f"{setup.folder}-det.txt")
        write_mot(detections_path, detections)
        decode = _decode(video)[1]
    truth = _within(gt.frames, frames)
    perfect_path = os.path.join(work_dir, f"{setup.folder}-perfect.txt")
    write_mot(perfect_path, {f: [(b.id, b.x, b.y, b.w, b.h, 1.0) for b in bs]
                             for f, bs in apply_rules(truth, {}, benchmark)[0].items()})
    decode = decode.faster(_decode(video)[1])
    return Sequence(setup, video, detections_path, detections, perfect_path, truth, benchmark,
                    frames, decode)

