"""Detections made for another frame size: boxes that lie outside the video's frames."""

from typing import List, Tuple

import numpy as np

from halvern.errors import ToolError

# A box counts as outside when less than this share of it lies in the frame.
INSIDE_SHARE = 0.5


def check_boxes_in_frame(table: np.ndarray, size: Tuple[int, int], path: str) -> List[str]:
    """Warnings about boxes (the D x 7 table: frame, x, y, w, h, ...) that lie mostly
    outside a `size` (width, height) frame: a hint at detections made at another resolution.
    ToolError when no box lies inside at all."""
    if not len(table):
        return []
    width, height = size
    x, y, w, h = table[:, 1], table[:, 2], table[:, 3], table[:, 4]
    inside_w = np.clip(np.minimum(x + w, width) - np.maximum(x, 0), 0, None)
    inside_h = np.clip(np.minimum(y + h, height) - np.maximum(y, 0), 0, None)
    area = np.maximum(w * h, 1e-12)
    outside = (inside_w * inside_h) / area < INSIDE_SHARE
    if np.all(outside):
        right, bottom = float(np.max(x + w)), float(np.max(y + h))
        raise ToolError(f"detections '{path}': no box lies inside the {width}x{height} frames "
                        f"(the boxes reach {right:.0f}x{bottom:.0f}): were they made for "
                        f"another resolution?")
    if np.any(outside):
        return [f"{int(np.sum(outside))} of {len(table)} boxes of '{path}' lie mostly outside "
                f"the {width}x{height} frames: were they made for another resolution?"]
    return []
