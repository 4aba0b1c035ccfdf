"""Synthetic textured pictures for the tracker's Python tests and benchmarks.

`textured` makes, value for value, the texture that the C++ tests and benchmarks make
(textures.h): smooth random noise at several scales, corners everywhere and each one unlike
the others, so that ORB finds plenty of features and matches them unambiguously.
"""
import cv2
import numpy as np

BoxT = tuple[int, int, int, int]


def textured(height: int, width: int, seed: int,
             cells: tuple[int, ...] = (16, 8, 4)) -> np.ndarray:
    """A BGR image of smooth noise: one layer of uniform noise per cell size, scaled up."""
    cv2.setRNGSeed(seed)
    total = np.zeros((height, width), np.float32)
    for cell in cells:
        coarse = np.empty((height // cell + 2, width // cell + 2), np.float32)
        cv2.randu(coarse, 0.0, 1.0)
        fine = cv2.resize(coarse, (coarse.shape[1] * cell, coarse.shape[0] * cell),
                          interpolation=cv2.INTER_CUBIC)
        total += fine[:height, :width]
    total = cv2.normalize(total, None, 0, 255, cv2.NORM_MINMAX)
    grey = np.clip(np.rint(total), 0, 255).astype(np.uint8)  # rounds as convertTo does
    return cv2.cvtColor(grey, cv2.COLOR_GRAY2BGR)


def paint(frame: np.ndarray, boxes: list[BoxT], first_seed: int = 100) -> np.ndarray:
    """`frame` with a distinct texture (seed `first_seed` + i) painted into box i."""
    for i, (x, y, w, h) in enumerate(boxes):
        frame[y:y + h, x:x + w] = textured(h, w, first_seed + i)
    return frame


def scene(height: int, width: int, boxes: list[BoxT], seed: int = 1) -> np.ndarray:
    """A textured background (`seed`) with a distinct texture painted into each box."""
    return paint(textured(height, width, seed), boxes)
