#include <Halvern/camera_motion.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

namespace halvern {

namespace {

// Corners this close to the downscaled frame's edge are left out: the flow window would reach
// past it, and content there leaves the view first.
constexpr int kEdgeMargin = 4;

const cv::Matx23d kIdentity(1, 0, 0, 0, 1, 0);

// The zoom of a warp: the square root of its linear part's determinant (s for a similarity).
double warp_scale(const cv::Matx23d& warp) {
  return std::sqrt(std::abs(warp(0, 0) * warp(1, 1) - warp(0, 1) * warp(1, 0)));
}

cv::Point2d apply(const cv::Matx23d& warp, const cv::Point2d& p) {
  return {warp(0, 0) * p.x + warp(0, 1) * p.y + warp(0, 2), warp(1, 0) * p.x + warp(1, 1) * p.y + warp(1, 2)};
}

}  // namespace

CameraMotionEstimator::CameraMotionEstimator(const CameraMotionSettings& settings) : settings_(settings) {
  const auto& s = settings_;
  if (s.work_width < 32 || s.max_corners < 1 || s.grid_columns < 1 || s.grid_rows < 1 ||
      !(s.corner_quality > 0 && s.corner_quality < 1) || !(s.min_corner_distance >= 0) || s.flow_window < 5 ||
      s.pyramid_levels < 0 || !(s.ransac_threshold > 0) || s.min_inliers < 3 ||
      !(s.min_inlier_share >= 0 && s.min_inlier_share <= 1) || !(s.min_scale > 0 && s.min_scale <= 1) ||
      !(s.max_scale >= 1) || !(s.max_shift > 0))
    throw std::invalid_argument("CameraMotionSettings: a value is out of its range (see camera_motion.h)");
}

void CameraMotionEstimator::reset() {
  frame_size_ = cv::Size();
  previous_corners_.clear();
}

cv::Matx23d CameraMotionEstimator::estimate(const cv::Mat& bgr_frame) {
  const int channels = bgr_frame.channels();
  if (bgr_frame.empty() || bgr_frame.depth() != CV_8U || (channels != 1 && channels != 3 && channels != 4))
    throw std::invalid_argument(
        "CameraMotionEstimator::estimate: an 8-bit frame with 1, 3 or 4 channels expected");

  const bool restart = bgr_frame.size() != frame_size_;
  frame_size_ = bgr_frame.size();
  const cv::Mat& work = to_work_image(bgr_frame);
  const cv::Size window(settings_.flow_window, settings_.flow_window);
  cv::buildOpticalFlowPyramid(work, current_pyramid_, window, settings_.pyramid_levels);

  cv::Matx23d warp = kIdentity;
  if (!restart && !previous_corners_.empty()) {
    cv::calcOpticalFlowPyrLK(previous_pyramid_, current_pyramid_, previous_corners_, tracked_, status_,
                             flow_error_, window, settings_.pyramid_levels);
    fit_motion(warp);  // leaves the identity when no plausible estimate is found
  }
  // This frame's corners and pyramid are the next frame's starting point.
  detect_corners(work);
  std::swap(previous_pyramid_, current_pyramid_);
  return warp;
}

const cv::Mat& CameraMotionEstimator::to_work_image(const cv::Mat& frame) {
  const cv::Mat* grey = &frame;
  if (frame.channels() != 1) {
    cv::cvtColor(frame, grey_, frame.channels() == 3 ? cv::COLOR_BGR2GRAY : cv::COLOR_BGRA2GRAY);
    grey = &grey_;
  }
  if (frame.cols <= settings_.work_width) {
    work_scale_ = cv::Point2d(1, 1);
    return *grey;
  }
  const int rows = std::max(
      1, static_cast<int>(std::lround(static_cast<double>(frame.rows) * settings_.work_width / frame.cols)));
  cv::resize(*grey, work_, cv::Size(settings_.work_width, rows), 0, 0, cv::INTER_AREA);
  work_scale_ =
      cv::Point2d(static_cast<double>(work_.cols) / frame.cols, static_cast<double>(work_.rows) / frame.rows);
  return work_;
}

void CameraMotionEstimator::detect_corners(const cv::Mat& work) {
  previous_corners_.clear();
  const cv::Rect inner(kEdgeMargin, kEdgeMargin, work.cols - 2 * kEdgeMargin, work.rows - 2 * kEdgeMargin);
  if (inner.width < settings_.grid_columns || inner.height < settings_.grid_rows) return;
  const int cells = settings_.grid_columns * settings_.grid_rows;
  const int per_cell = std::max(1, settings_.max_corners / cells);
  for (int row = 0; row < settings_.grid_rows; ++row) {
    for (int column = 0; column < settings_.grid_columns; ++column) {
      const int x0 = inner.x + inner.width * column / settings_.grid_columns;
      const int y0 = inner.y + inner.height * row / settings_.grid_rows;
      const int x1 = inner.x + inner.width * (column + 1) / settings_.grid_columns;
      const int y1 = inner.y + inner.height * (row + 1) / settings_.grid_rows;
      // A flat cell has no corner at all; its quality threshold is relative to its own strongest.
      cv::goodFeaturesToTrack(work(cv::Rect(x0, y0, x1 - x0, y1 - y0)), cell_corners_, per_cell,
                              settings_.corner_quality, settings_.min_corner_distance);
      for (const cv::Point2f& p : cell_corners_)
        previous_corners_.emplace_back(p.x + static_cast<float>(x0), p.y + static_cast<float>(y0));
    }
  }
}

bool CameraMotionEstimator::fit_motion(cv::Matx23d& warp) {
  // The pairs that the flow followed, back in full-resolution pixels (centres map to centres).
  const cv::Point2d& k = work_scale_;
  const auto full = [&k](const cv::Point2f& p) {
    return cv::Point2f(static_cast<float>((p.x + 0.5) / k.x - 0.5),
                       static_cast<float>((p.y + 0.5) / k.y - 0.5));
  };
  from_.clear();
  to_.clear();
  for (size_t i = 0; i < tracked_.size(); ++i) {
    if (!status_[i]) continue;
    from_.push_back(full(previous_corners_[i]));
    to_.push_back(full(tracked_[i]));
  }
  const int min_inliers = std::max(settings_.min_inliers, 3);
  if (static_cast<int>(from_.size()) < min_inliers) return false;

  const cv::Mat fit = cv::estimateAffinePartial2D(from_, to_, inliers_, cv::RANSAC,
                                                  settings_.ransac_threshold / std::min(k.x, k.y));
  if (fit.empty()) return false;
  const int inliers = cv::countNonZero(inliers_);
  if (inliers < min_inliers || inliers < settings_.min_inlier_share * static_cast<double>(from_.size()))
    return false;
  const cv::Matx23d candidate(fit.ptr<double>());
  const double scale = warp_scale(candidate);
  if (!(scale >= settings_.min_scale && scale <= settings_.max_scale)) return false;
  const cv::Point2d centre((frame_size_.width - 1) / 2.0, (frame_size_.height - 1) / 2.0);
  if (cv::norm(apply(candidate, centre) - centre) > settings_.max_shift * frame_size_.width) return false;
  warp = candidate;
  return true;
}

CameraMotionInfo camera_motion_info(const cv::Matx23d& warp, const cv::Point2f& at) {
  CameraMotionInfo info;
  if (warp == kIdentity) return info;
  info.mode = 1;
  info.scale = static_cast<float>(warp_scale(warp));
  const cv::Point2d moved = apply(warp, cv::Point2d(at));
  info.offset = cv::Point2f(static_cast<float>(at.x - moved.x), static_cast<float>(at.y - moved.y));
  return info;
}

}  // namespace halvern
