// The camera's global motion between consecutive frames: corners of a downscaled grey frame
// tracked by pyramidal optical flow into the next one, then a RANSAC partial affine fit, so that
// the people who move in the scene are the outliers.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

#include <Halvern/tracker.h>

namespace halvern {

struct CameraMotionSettings {
  // Frames are downscaled by the whole factor that brings their width nearest to this (640 and
  // 768 pixels wide by 2, 1280 by 4, 1920 by 6): the estimate runs on that grey image.
  int work_width = 320;
  // At most one corner in each cell of a grid of about this many cells over the frame, so that
  // a crowd in one area cannot hold most of them.
  int max_corners = 200;
  // A corner's strength (cv::cornerMinEigenVal, 3x3 block): at least this share of the frame's
  // strongest, and at least min_corner_strength, so that flat or noise-only areas give none.
  double corner_quality = 0.01;
  double min_corner_strength = 2e-4;
  // The inliers of a fit are followed into the next frame instead of new corners while they are
  // at least this share of the corners last detected (above 1: corners detected every frame).
  double min_followed_share = 0.7;
  int flow_window = 9;             // side of the optical flow's window, in downscaled pixels
  int pyramid_levels = 3;          // pyramid levels above the downscaled frame
  double ransac_threshold = 1.0;   // inlier distance, in downscaled pixels
  int min_inliers = 20;            // fewer inliers: no estimate
  double min_inlier_share = 0.25;  // of the tracked corners; less: no estimate
  // Implausible, so no estimate: a zoom outside [min_scale, max_scale], or a shift of the
  // frame's centre by more than max_shift times the frame's width.
  double min_scale = 0.8;
  double max_scale = 1.25;
  double max_shift = 0.25;
};

// Estimates, frame after frame, the motion of the whole image between the previous frame given
// and the current one. Keeps the previous frame's pyramid and corners, and its buffers, between
// calls: one estimator per video stream, called from one thread.
class CameraMotionEstimator {
 public:
  explicit CameraMotionEstimator(const CameraMotionSettings& settings = {});

  // The motion from the previous frame given to `bgr_frame`: a partial affine map (rotation,
  // uniform scale, translation) from the previous frame's pixels to this frame's, in this
  // frame's full-resolution pixel coordinates. The identity for the first frame, for a frame of
  // another size than the previous one (the estimator restarts from it), and when no plausible
  // estimate is found (too few corners or inliers, a zoom or shift out of bounds).
  // `bgr_frame` is 8-bit, with 1 (grey), 3 (BGR) or 4 (BGRA) channels; anything else, or an
  // empty frame, throws std::invalid_argument and leaves the previous frame in place.
  cv::Matx23d estimate(const cv::Mat& bgr_frame);

  // Forget the previous frame: the next estimate is the identity.
  void reset();

  const CameraMotionSettings& settings() const { return settings_; }

 private:
  cv::Mat to_work_image(const cv::Mat& frame);  // the grey, downscaled frame
  void detect_corners(int pyramid_levels);
  bool fit_motion(cv::Matx23d& warp);
  bool follow_inliers(cv::Size work_size);  // the fit's inliers as the next corners, if enough

  CameraMotionSettings settings_;
  cv::Size frame_size_;  // of the previous frame; empty before the first one
  int factor_ = 1;       // the frame's downscaling: full-size pixels per downscaled pixel
  cv::Mat sampled_, grey_, work_, strength_;
  std::vector<cv::Mat> previous_pyramid_, current_pyramid_;
  std::vector<cv::Point2f> previous_corners_, tracked_;
  size_t detected_count_ = 0;           // corners found by the last detection
  std::vector<cv::Point2f> from_, to_;  // the tracked pairs, in full-resolution pixels
  std::vector<uint8_t> status_;
  std::vector<float> flow_error_;
  cv::Mat inliers_;
};

// The tracker's view of a warp from `estimate`, at the point `at` (a track's last centre):
//   mode   1 when the warp moves the image, 0 for the identity;
//   scale  the warp's zoom;
//   offset the camera's motion at `at`, that is minus the image's displacement there:
//          offset = at - warp(at), so that at - offset = warp(at) is where the content seen at
//          `at` in the previous frame is in the current one. A camera panning right moves the
//          image left: the displacement is negative in x and the offset positive.
CameraMotionInfo camera_motion_info(const cv::Matx23d& warp, const cv::Point2f& at);

}  // namespace halvern
