"""A person's colours: a hue-saturation histogram of the middle of their box.

Two people who cross look alike to a box tracker; their clothes rarely do. The histogram is
taken over the inner part of the box (the edges are mostly background), on hue and saturation
only (light changes as people walk through shade), and normalised to sum 1, so that two
histograms compare by the Bhattacharyya coefficient: 1 for the same colours, 0 for none
shared.
"""

from typing import Optional, Sequence

import cv2
import numpy as np

HUE_BINS, SATURATION_BINS = 16, 8
INNER_SHARE = 0.6   # the middle share of the box's width and height that is sampled
SMALLEST_SIDE = 4   # boxes narrower or lower than this, in pixels, give no histogram
MODEL_MEMORY = 0.9  # share of an object's colour model kept on each new sighting


def colour_histogram(image: np.ndarray, box: Sequence[float]) -> Optional[np.ndarray]:
    """The normalised histogram of the inner part of `box` in a BGR image, None when too
    little of it lies in the image."""
    x, y, w, h = box
    inset_x, inset_y = w * (1 - INNER_SHARE) / 2, h * (1 - INNER_SHARE) / 2
    x0, y0 = max(int(x + inset_x), 0), max(int(y + inset_y), 0)
    x1 = min(int(x + w - inset_x), image.shape[1])
    y1 = min(int(y + h - inset_y), image.shape[0])
    if x1 - x0 < SMALLEST_SIDE or y1 - y0 < SMALLEST_SIDE:
        return None
    hsv = cv2.cvtColor(image[y0:y1, x0:x1], cv2.COLOR_BGR2HSV)
    hist = cv2.calcHist([hsv], [0, 1], None, [HUE_BINS, SATURATION_BINS], [0, 180, 0, 256])
    hist = hist.ravel()
    return hist / max(float(hist.sum()), 1.0)


def blend(model: Optional[np.ndarray], seen: Optional[np.ndarray]) -> Optional[np.ndarray]:
    """An object's colour model after one more sighting."""
    if model is None or seen is None:
        return seen if model is None else model
    return MODEL_MEMORY * model + (1 - MODEL_MEMORY) * seen


def likeness(models: Sequence[Optional[np.ndarray]],
             seen: Sequence[Optional[np.ndarray]]) -> np.ndarray:
    """Bhattacharyya coefficients of every model (rows) with every histogram (columns); 0.5,
    neither like nor unlike, where one is missing."""
    out = np.full((len(models), len(seen)), 0.5)
    rows = [(i, m) for i, m in enumerate(models) if m is not None]
    cols = [(j, s) for j, s in enumerate(seen) if s is not None]
    if rows and cols:
        a = np.sqrt(np.stack([m for _, m in rows]))
        b = np.sqrt(np.stack([s for _, s in cols]))
        out[np.ix_([i for i, _ in rows], [j for j, _ in cols])] = a @ b.T
    return out
