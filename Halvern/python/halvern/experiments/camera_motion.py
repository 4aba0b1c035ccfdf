"""The camera's motion between consecutive frames, estimated from the images alone, as the
camera-compensated peer does it (after BoT-SORT, Aharon et al. 2022): corners of the previous
frame followed into the next by pyramidal optical flow on a downscaled grey frame, and a
similarity (rotation, scale and shift) fitted to the pairs with RANSAC, so that the people
walking, a minority of the corners, do not pull it."""

from typing import Dict, Optional

import cv2
import numpy as np

DOWNSCALE = 2        # the flow runs on frames this many times smaller
MAX_CORNERS = 1000
CORNER_QUALITY = 0.01
CORNER_DISTANCE = 1  # least pixels between two corners
CORNER_BLOCK = 3
MIN_PAIRS = 6        # fewer followed corners than this: the motion is taken as none

IDENTITY = np.array([[1.0, 0.0, 0.0], [0.0, 1.0, 0.0]])


class CameraMotionEstimator:
    """Call `estimate` with each frame, in order; it returns the 2 x 3 map from the previous
    frame's pixels to this one's (the identity for the first frame, or where too few corners
    are followed)."""

    def __init__(self) -> None:
        self._previous: Optional[np.ndarray] = None
        self._corners: Optional[np.ndarray] = None

    def estimate(self, frame: np.ndarray) -> np.ndarray:
        grey = cv2.cvtColor(frame, cv2.COLOR_BGR2GRAY) if frame.ndim == 3 else frame
        small = cv2.resize(grey, (grey.shape[1] // DOWNSCALE, grey.shape[0] // DOWNSCALE),
                           interpolation=cv2.INTER_AREA)
        motion = IDENTITY.copy()
        if self._previous is not None and self._corners is not None:
            moved, found, _ = cv2.calcOpticalFlowPyrLK(self._previous, small, self._corners,
                                                       None)
            kept = found.ravel() == 1
            if kept.sum() >= MIN_PAIRS:
                fitted, _ = cv2.estimateAffinePartial2D(self._corners[kept], moved[kept],
                                                        method=cv2.RANSAC)
                if fitted is not None:
                    motion = fitted
                    motion[:, 2] *= DOWNSCALE  # the shift back in full-size pixels
        self._previous = small
        self._corners = cv2.goodFeaturesToTrack(small, MAX_CORNERS, CORNER_QUALITY,
                                                CORNER_DISTANCE, blockSize=CORNER_BLOCK)
        return motion


def camera_motions(video: str, frames: int) -> Dict[int, np.ndarray]:
    """{frame: the camera's motion into it} over frames 1..`frames` of `video` (fewer when the
    video is shorter)."""
    capture = cv2.VideoCapture(video)
    estimator = CameraMotionEstimator()
    out: Dict[int, np.ndarray] = {}
    try:
        if not capture.isOpened():
            raise OSError(f"video '{video}' cannot be opened")
        for number in range(1, frames + 1):
            ok, image = capture.read()
            if not ok:
                break
            out[number] = estimator.estimate(image)
    finally:
        capture.release()
    return out
