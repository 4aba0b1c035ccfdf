"""A synthetic crowd: textured people walking across a textured ground, crossing each other,
entering and leaving, written once to an mp4 with a detections file of their boxes, or given
frame by frame.

Every person is a rectangle of its own grey texture (textured_scene.textured), so that the
tracker's features find each one and tell them apart; or, with `outfits`, dressed in colour (a
shirt over trousers, shaded by the texture), each in colours of their own or, the hard case
for telling people apart by colour, in one of a few outfits that many people share. About
`people` are in the frame at any time: one who walks out is replaced by a new person (a new
id) entering from a side.
"""
import os
import random
from typing import Dict, Iterator, List, NamedTuple, Optional, Tuple

import cv2
import numpy as np

from textured_scene import textured

FRAME = (1920, 1080)  # width, height
FPS = 25.0


class Person(NamedTuple):
    id: int
    x: float
    y: float
    vx: float
    vy: float
    w: int
    h: int


class Crowd:
    """The walkers of one scene; `step` moves them on by one frame."""

    def __init__(self, people: int, seed: int):
        self._random = random.Random(seed)
        self._next_id = 1
        self.people = [self._person(entering=False) for _ in range(people)]

    def _person(self, entering: bool) -> Person:
        r = self._random
        w = r.randint(44, 72)
        h = int(w * r.uniform(2.2, 2.8))
        width, height = FRAME
        vx = r.choice((-1, 1)) * r.uniform(2.0, 7.0)
        vy = r.uniform(-1.5, 1.5)
        y = r.uniform(0, height - h)
        if entering:  # just outside the side it walks in from
            x = -w + 1.0 if vx > 0 else width - 1.0
        else:
            x = r.uniform(0, width - w)
        person = Person(self._next_id, x, y, vx, vy, w, h)
        self._next_id += 1
        return person

    def step(self) -> None:
        width, height = FRAME
        moved = []
        for p in self.people:
            x, y = p.x + p.vx, p.y + p.vy
            vy = -p.vy if not 0 <= y <= height - p.h else p.vy  # walls above and below
            gone = x + p.w <= 0 or x >= width
            moved.append(self._person(entering=True) if gone else p._replace(x=x, y=y, vy=vy))
        self.people = moved

    def boxes(self) -> List[Tuple[int, Tuple[int, int, int, int]]]:
        """(id, visible box) of each person in the frame, far ones (higher up) first."""
        width, height = FRAME
        out = []
        for p in sorted(self.people, key=lambda p: p.y + p.h):
            x0, y0 = max(int(p.x), 0), max(int(p.y), 0)
            x1, y1 = min(int(p.x) + p.w, width), min(int(p.y) + p.h, height)
            if x1 - x0 >= 8 and y1 - y0 >= 8:
                out.append((p.id, (x0, y0, x1 - x0, y1 - y0)))
        return out


Boxes = List[Tuple[int, Tuple[int, int, int, int]]]  # (id, visible x, y, width, height)


def dressed(height: int, width: int, seed: int) -> np.ndarray:
    """A person in colour: a shirt over trousers, each of a colour drawn from `seed`, shaded
    by a texture (so that features still find them)."""
    r = random.Random(seed)
    shirt, trousers = ([r.randint(20, 235) for _ in range(3)] for _ in range(2))
    colours = np.empty((height, width, 3), np.float32)
    waist = height * 9 // 20
    colours[:waist], colours[waist:] = shirt, trousers
    shade = textured(height, width, seed).astype(np.float32) / 255.0
    return np.clip(colours * (0.6 + 0.8 * shade), 0, 255).astype(np.uint8)


def crowd_frames(people: int, frames: int, seed: int = 7,
                 outfits: Optional[int] = None) -> Iterator[Tuple[np.ndarray, Boxes]]:
    """(frame, the people's boxes in it) of frames 1..`frames`, nearer people painted over
    farther ones. `outfits`: None, each person in a grey texture of their own; 0, in colours
    of their own; N, in one of N coloured outfits (person id modulo N)."""
    width, height = FRAME
    ground = textured(height, width, seed, cells=(64, 32, 16))
    crowd = Crowd(people, seed)
    looks: Dict[int, np.ndarray] = {}  # id -> the whole person's look
    for _ in range(frames):
        image = ground.copy()
        by_id = {p.id: p for p in crowd.people}
        boxes = crowd.boxes()
        for pid, (x, y, w, h) in boxes:
            p = by_id[pid]
            if pid not in looks:
                looks[pid] = (textured(p.h, p.w, 1000 + pid) if outfits is None else
                              dressed(p.h, p.w, 1000 + (pid % outfits if outfits else pid)))
            sx, sy = x - int(p.x), y - int(p.y)  # the visible part of the person
            image[y:y + h, x:x + w] = looks[pid][sy:sy + h, sx:sx + w]
        yield image, boxes
        crowd.step()


def write_crowd(directory: str, people: int, frames: int, seed: int = 7) -> Tuple[str, str]:
    """Writes video.mp4 and det.txt (MOTChallenge rows with the people's ids) into
    `directory`; returns their paths."""
    video_path = os.path.join(directory, "video.mp4")
    det_path = os.path.join(directory, "det.txt")
    writer = cv2.VideoWriter(video_path, cv2.CAP_FFMPEG, cv2.VideoWriter_fourcc(*"mp4v"), FPS,
                             FRAME)
    if not writer.isOpened():
        raise SystemExit(f"cannot write {video_path}")
    rows = []
    for number, (image, boxes) in enumerate(crowd_frames(people, frames, seed), start=1):
        rows += [f"{number},{pid},{x},{y},{w},{h},1,-1,-1,-1\n" for pid, (x, y, w, h) in boxes]
        writer.write(image)
    writer.release()
    with open(det_path, "w") as f:
        f.writelines(rows)
    return video_path, det_path


def mean_people(det_path: str) -> float:
    """People per frame in a detections file."""
    frames = np.loadtxt(det_path, delimiter=",", usecols=0, ndmin=1)
    return len(frames) / len(np.unique(frames)) if len(frames) else 0.0
