import cv2
import numpy as np
import pytest

from halvern.experiments.bytetrack_peer import run_bytetrack
from halvern.experiments.camera_motion import CameraMotionEstimator
from textured_scene import textured


def similarity(angle_degrees: float, scale: float, shift: tuple) -> np.ndarray:
    turn = cv2.getRotationMatrix2D((320.0, 240.0), angle_degrees, scale)
    turn[:, 2] += shift
    return turn


@pytest.mark.parametrize("motion", [
    similarity(0.0, 1.0, (12.0, -7.0)),  # a pan
    similarity(0.0, 1.04, (0.0, 0.0)),   # a zoom
    similarity(1.5, 1.0, (3.0, 2.0)),    # a roll
])
def test_the_estimate_finds_a_known_camera_motion(motion):
    first = textured(480, 640, 5, cells=(32, 16, 8))
    second = cv2.warpAffine(first, motion, (640, 480), borderMode=cv2.BORDER_REFLECT)
    estimator = CameraMotionEstimator()
    assert np.array_equal(estimator.estimate(first), np.eye(2, 3))
    found = estimator.estimate(second)
    # Where the centre and a corner of the frame land, within half a pixel.
    points = np.array([[320.0, 240.0, 1.0], [600.0, 440.0, 1.0]])
    assert np.abs(points @ found.T - points @ motion.T).max() < 0.5


def test_compensation_keeps_a_still_person_through_a_camera_jump():
    # The camera jumps 60 px right in frame 6: the person's box moves 60 px left in the
    # image, away from the track's prediction (no overlap at all).
    frames = {f: [((200.0 - (60.0 if f >= 6 else 0.0), 100.0, 40.0, 100.0), 0.9)]
              for f in range(1, 11)}
    jump = {6: similarity(0.0, 1.0, (-60.0, 0.0))}
    for cameras, ids in ((None, {1, 2}), (jump, {1})):
        out = run_bytetrack(frames, 10, cameras, high=0.5, low=0.1, birth=0.6)
        assert {row[0] for rows in out.values() for row in rows} == ids
