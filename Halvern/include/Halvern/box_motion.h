// A box's motion: a constant-velocity Kalman filter on its centre, aspect ratio and height.
//
// The C++ form of halvern/track/motion.py, with its formulas and constants. The state is
// (cx, cy, a, h, vcx, vcy, va, vh), a = w / h. The noise of position and velocity is a fixed
// share of the box's height, so that near and far people are followed alike; the aspect
// ratio gets a small fixed noise. Fixed-size matrices in double: no allocation per step.
#pragma once

#include <opencv2/core.hpp>

namespace halvern {

class BoxMotion {
 public:
  using State = cv::Vec<double, 8>;
  using Covariance = cv::Matx<double, 8, 8>;

  static constexpr double kPositionShare = 1.0 / 20.0;   // position noise per unit of height
  static constexpr double kVelocityShare = 1.0 / 160.0;  // velocity noise per unit of height
  static constexpr double kAspectStd = 1e-2;
  static constexpr double kAspectVelocityStd = 1e-5;
  static constexpr double kMeasuredAspectStd = 1e-1;
  static constexpr double kLeastHeight = 1e-6;  // a measured height is floored at this

  // Starts at `box` (x, y, width, height), at rest, with the motion.py initial uncertainty.
  // `measured_aspect_std`: how far a detected box's aspect ratio may be off (the default is the
  // usual choice of pedestrian trackers, which lets the aspect follow slowly).
  explicit BoxMotion(const cv::Rect2d& box, double measured_aspect_std = kMeasuredAspectStd);

  // One frame ahead: each measured value moves by its velocity; the uncertainty grows.
  void predict();

  // Folds in a detected `box` (x, y, width, height).
  void correct(const cv::Rect2d& box);

  // The scene moved between the previous frame and this one by `warp` (a 2x3 similarity or
  // partial affine, previous-frame pixels to current-frame pixels): the centre is mapped by
  // it, the velocity (vcx, vcy) turned and scaled by its linear part A, the height and its
  // velocity scaled by s = sqrt(|det A|); the aspect ratio is kept. The covariance becomes
  // T C T^t, T the same linear map on the state. The identity warp leaves the state exactly as
  // it was; a pure shift moves the centre only.
  void apply_camera_motion(const cv::Matx23d& warp);

  // The filtered box: (cx - w / 2, cy - h / 2, w, h) with w = a * h.
  cv::Rect2d box() const;

  const State& mean() const { return mean_; }
  const Covariance& covariance() const { return covariance_; }

 private:
  double measured_aspect_std_;
  State mean_;
  Covariance covariance_;
};

}  // namespace halvern
