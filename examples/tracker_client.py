# examples/tracker_client.py: the tracker's list API through the whole life of its tracks.
"""Follows the seven people of the PETS sample (installed with the package) from their
ground-truth boxes, as a detector would report them: `create` with the settings helper, `init`
on the first frame, `add` for people who enter later, `update` on every frame, `purge` for
tracks given up, and the status of every track read from the results."""
import itertools
import os
from typing import Dict, List, Sequence, Tuple

import cv2
import numpy as np

import _halvern_py as hv
from halvern.experiments.paths import DATA_DIR
from halvern.mot_io import read_mot
from halvern.track.settings import config_list

TRACKING, SEARCHING, LOST = 16, 8, 0  # a track's status in a result record
STRIDE = 10                           # elements per record

Box = Tuple[int, int, int, int]       # x, y, width, height in pixels


def records(entries: Sequence[Tuple[int, Box]], frame: np.ndarray) -> list:
    """A record list: [n, 10, then per record id, class name, age, score, x, y, width, height,
    mask, status]. The mask is a uint8 array of the frame's height and width, non-zero on the
    object's pixels (0/1 or 0/255); update reads it, init and add take any value there."""
    out: list = [len(entries), STRIDE]
    for track_id, (x, y, w, h) in entries:
        mask = np.zeros(frame.shape[:2], np.uint8)
        mask[y:y + h, x:x + w] = 1
        out += [track_id, "person", 0, 1.0, x, y, w, h, mask, 0]
    return out


def track_records(result: list, detections: int) -> List[list]:
    """The tracks' records of an update's result, which begins with the detections given."""
    count, stride = result[0], result[1]
    return [result[2 + i * stride: 2 + i * stride + STRIDE] for i in range(detections, count)]


def main(frames: int = 60) -> None:
    truth = read_mot(os.path.join(DATA_DIR, "gt", "gt.txt"))  # {frame: [MotBox, ...]}
    video = cv2.VideoCapture(os.path.join(DATA_DIR, "video.mp4"))

    # The settings, in the list's order; config_list({"stab_period": 4}) changes one.
    hv.create(config_list())
    # Ids must rise across the whole process, even after a new create: a record whose id is
    # not above every id accepted before is ignored (with a warning). So every person gets a
    # fresh id from one counter, never the detector's own.
    fresh_ids = itertools.count(1)
    track_of: Dict[int, int] = {}  # person -> track id
    statuses: Dict[int, int] = {}  # track id -> last status
    for number in range(1, frames + 1):
        ok, frame = video.read()
        if not ok:
            break
        boxes = {b.id: (int(b.x), int(b.y), int(b.w), int(b.h)) for b in truth.get(number, [])}
        known = [(track_of[p], box) for p, box in boxes.items() if p in track_of]
        if known:  # update before seeding: a new track starts at its box, as given
            result = hv.update(frame, records(known, frame))
            for r in track_records(result, len(known)):
                statuses[r[0]] = r[9]
            # Tracks given up stay in the tracker until purged; purge returns the rest.
            given_up = [t for t, status in statuses.items() if status == LOST]
            if given_up:
                hv.purge(given_up)
                track_of = {p: t for p, t in track_of.items() if t not in given_up}
                for t in given_up:
                    del statuses[t]
        newcomers = [p for p in boxes if p not in track_of]
        for p in newcomers:
            track_of[p] = next(fresh_ids)
        seeds = [(track_of[p], boxes[p]) for p in newcomers]
        if seeds:
            # init replaces every track: only for the first frame. Later, add; without it a
            # person who enters after the first frame is never tracked.
            (hv.init if number == 1 else hv.add)(frame, records(seeds, frame))
            statuses.update((t, TRACKING) for t, _ in seeds)

    names = {TRACKING: "tracking", SEARCHING: "searching", LOST: "lost"}
    print(f"{len(track_of)} people followed over {number} frames")
    for person, track_id in sorted(track_of.items()):
        print(f"  person {person}: track {track_id}, {names[statuses[track_id]]}")


if __name__ == "__main__":
    main()
