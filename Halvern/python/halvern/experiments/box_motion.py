"""The peers' box motion: a constant-velocity Kalman filter on its centre, aspect ratio and height.

The state is (cx, cy, a, h) and their velocities, with a = w / h. The noise of position and
velocity is a fixed share of the box's height, so that near and far people (large and small
boxes) are followed alike; the aspect ratio, nearly constant for a walking person, gets a
small fixed noise. The shares are the usual ones of pedestrian trackers with this filter:
1/20 of the height for position, 1/160 for velocity.
"""

from typing import Sequence, Tuple

import numpy as np

POSITION_SHARE = 1.0 / 20.0
VELOCITY_SHARE = 1.0 / 160.0
ASPECT_STD = 1e-2
ASPECT_VELOCITY_STD = 1e-5
MEASURED_ASPECT_STD = 1e-1

# x' = F x: each of the four measured values moves by its velocity in one frame.
_F = np.eye(8)
_F[:4, 4:] = np.eye(4)
_H = np.eye(4, 8)

Box = Tuple[float, float, float, float]  # x, y, width, height


def _measurement(box: Sequence[float]) -> np.ndarray:
    x, y, w, h = box
    h = max(float(h), 1e-6)
    return np.array([x + w / 2, y + h / 2, w / h, h])


class BoxMotion:
    """One object's box filter: `predict` once per frame, `correct` with each detected box."""

    __slots__ = ("mean", "covariance")

    def __init__(self, box: Sequence[float]):
        z = _measurement(box)
        h = z[3]
        self.mean = np.concatenate([z, np.zeros(4)])
        std = np.array([2 * POSITION_SHARE * h, 2 * POSITION_SHARE * h, ASPECT_STD,
                        2 * POSITION_SHARE * h, 10 * VELOCITY_SHARE * h,
                        10 * VELOCITY_SHARE * h, ASPECT_VELOCITY_STD, 10 * VELOCITY_SHARE * h])
        self.covariance = np.diag(std * std)

    def predict(self) -> None:
        h = self.mean[3]
        std = np.array([POSITION_SHARE * h, POSITION_SHARE * h, ASPECT_STD, POSITION_SHARE * h,
                        VELOCITY_SHARE * h, VELOCITY_SHARE * h, ASPECT_VELOCITY_STD,
                        VELOCITY_SHARE * h])
        self.mean = _F @ self.mean
        self.covariance = _F @ self.covariance @ _F.T + np.diag(std * std)

    def correct(self, box: Sequence[float]) -> None:
        h = self.mean[3]
        std = np.array([POSITION_SHARE * h, POSITION_SHARE * h, MEASURED_ASPECT_STD,
                        POSITION_SHARE * h])
        projected = _H @ self.covariance @ _H.T + np.diag(std * std)
        gain = np.linalg.solve(projected, _H @ self.covariance).T
        self.mean = self.mean + gain @ (_measurement(box) - _H @ self.mean)
        self.covariance = self.covariance - gain @ projected @ gain.T

    def warp(self, camera: np.ndarray) -> None:
        """Carries the state into the next frame's pixels by the camera's motion `camera`, a
        2 x 3 similarity (rotation and scale s, then shift): the centre is mapped, its
        velocity turned and scaled, the height and its velocity scaled by s, the aspect kept;
        the covariance follows the same linear map."""
        turn = camera[:, :2]
        scale = float(np.sqrt(abs(np.linalg.det(turn))))
        jacobian = np.eye(8)
        jacobian[0:2, 0:2] = turn
        jacobian[4:6, 4:6] = turn
        jacobian[3, 3] = jacobian[7, 7] = scale
        self.mean = jacobian @ self.mean
        self.mean[:2] += camera[:, 2]
        self.covariance = jacobian @ self.covariance @ jacobian.T

    def box(self) -> Box:
        cx, cy, a, h = self.mean[:4]
        w = a * h
        return cx - w / 2, cy - h / 2, w, h
