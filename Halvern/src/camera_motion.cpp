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

// Corners this close to the edge of the image they are picked on are left out: their score would
// read past it, and content there leaves the view first.
constexpr int kEdgeMargin = 3;

const cv::Matx23d kIdentity(1, 0, 0, 0, 1, 0);

// Frames downscaled by this factor or more are sampled before they are averaged.
constexpr int kSampledFactor = 4;

// The flow's iterations at each pyramid level: 0.03 downscaled pixels is far below
// what the fit needs.
const cv::TermCriteria kFlowStop(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 10, 0.03);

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
  if (s.work_width < 32 || s.max_corners < 1 || !(s.corner_quality > 0 && s.corner_quality < 1) ||
      !(s.min_corner_strength >= 0) || s.flow_window < 5 || s.pyramid_levels < 0 ||
      !(s.ransac_threshold > 0) || s.min_inliers < 3 ||
      !(s.min_inlier_share >= 0 && s.min_inlier_share <= 1) || !(s.min_followed_share >= 0) ||
      !(s.min_scale > 0 && s.min_scale <= 1) || !(s.max_scale >= 1) || !(s.max_shift > 0))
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
  const cv::Mat work = to_work_image(bgr_frame);  // a header, no copy
  const cv::Size window(settings_.flow_window, settings_.flow_window);
  const int levels = cv::buildOpticalFlowPyramid(work, current_pyramid_, window, settings_.pyramid_levels);

  cv::Matx23d warp = kIdentity;  // unless a plausible estimate is found
  bool followed = false;
  if (!restart && !previous_corners_.empty()) {
    cv::calcOpticalFlowPyrLK(previous_pyramid_, current_pyramid_, previous_corners_, tracked_, status_,
                             flow_error_, window, settings_.pyramid_levels, kFlowStop);
    followed = fit_motion(warp) && follow_inliers(work.size());
  }
  // This frame's corners and pyramid are the next frame's starting point.
  if (!followed) detect_corners(levels);
  std::swap(previous_pyramid_, current_pyramid_);
  return warp;
}

cv::Mat CameraMotionEstimator::to_work_image(const cv::Mat& frame) {
  // A whole factor keeps OpenCV's fast area averaging, and one scale for both axes; the last
  // few columns and rows that do not fill a block are left out.
  // (No larger than the frame's shorter side: a strip of a frame keeps a row or a column.)
  factor_ = std::clamp(static_cast<int>(std::lround(static_cast<double>(frame.cols) / settings_.work_width)),
                       1, std::min(frame.cols, frame.rows));
  const cv::Size work_size(frame.cols / factor_, frame.rows / factor_);
  cv::Mat grey = frame(cv::Rect(cv::Point(), work_size * factor_));
  // A large frame (1080p: a factor of 6) is first sampled to twice the work size, so that only
  // a ninth of its pixels are converted and averaged; the 2 x 2 averages that follow still
  // smooth what the sampling left.
  if (factor_ >= kSampledFactor) {
    cv::resize(grey, sampled_, work_size * 2, 0, 0, cv::INTER_NEAREST);
    grey = sampled_;
  }
  if (frame.channels() != 1) {
    cv::cvtColor(grey, grey_, frame.channels() == 3 ? cv::COLOR_BGR2GRAY : cv::COLOR_BGRA2GRAY);
    grey = grey_;
  }
  if (grey.size() == work_size) return grey;
  cv::resize(grey, work_, work_size, 0, 0, cv::INTER_AREA);
  return work_;
}

void CameraMotionEstimator::detect_corners(int pyramid_levels) {
  previous_corners_.clear();
  // Corners are picked on the pyramid's level above the work image: a quarter of the pixels to
  // score, and the flow refines the points it starts from at every level anyway. The pyramid
  // holds each level's image followed by its derivatives.
  const int level = std::min(pyramid_levels, 1);
  const cv::Mat& image = current_pyramid_[2 * level];
  const cv::Rect inner(kEdgeMargin, kEdgeMargin, image.cols - 2 * kEdgeMargin, image.rows - 2 * kEdgeMargin);
  if (inner.width < 2 || inner.height < 2) return;
  cv::cornerMinEigenVal(image(inner), strength_, 3);
  double strongest = 0;
  cv::minMaxLoc(strength_, nullptr, &strongest);
  const float weakest =
      static_cast<float>(std::max(strongest * settings_.corner_quality, settings_.min_corner_strength));
  // The strongest point of each cell of a grid of about max_corners square cells.
  const int side = std::max(2, static_cast<int>(std::sqrt(inner.area() / settings_.max_corners)));
  const int columns = std::max(1, inner.width / side), rows = std::max(1, inner.height / side);
  const float to_work = static_cast<float>(1 << level);
  for (int row = 0; row < rows; ++row) {
    const int y0 = inner.height * row / rows, y1 = inner.height * (row + 1) / rows;
    for (int column = 0; column < columns; ++column) {
      const int x0 = inner.width * column / columns, x1 = inner.width * (column + 1) / columns;
      float best = weakest;
      cv::Point at(-1, -1);
      for (int y = y0; y < y1; ++y) {
        const float* strength = strength_.ptr<float>(y);
        for (int x = x0; x < x1; ++x)
          if (strength[x] >= best) best = strength[x], at = cv::Point(x, y);
      }
      if (at.x >= 0)
        previous_corners_.emplace_back(static_cast<float>(at.x + inner.x) * to_work,
                                       static_cast<float>(at.y + inner.y) * to_work);
    }
  }
  detected_count_ = previous_corners_.size();
}

bool CameraMotionEstimator::fit_motion(cv::Matx23d& warp) {
  // The pairs that the flow followed, back in full-resolution pixels (centres map to centres).
  const auto k = static_cast<float>(factor_);
  const auto full = [k](const cv::Point2f& p) {
    return (p + cv::Point2f(0.5f, 0.5f)) * k - cv::Point2f(0.5f, 0.5f);
  };
  from_.clear();
  to_.clear();
  size_t kept = 0;  // tracked_ keeps the followed points only, in the order of from_ and to_
  for (size_t i = 0; i < tracked_.size(); ++i) {
    if (!status_[i]) continue;
    from_.push_back(full(previous_corners_[i]));
    to_.push_back(full(tracked_[i]));
    tracked_[kept++] = tracked_[i];
  }
  tracked_.resize(kept);
  const int min_inliers = std::max(settings_.min_inliers, 3);
  if (static_cast<int>(from_.size()) < min_inliers) return false;

  const cv::Mat fit =
      cv::estimateAffinePartial2D(from_, to_, inliers_, cv::RANSAC, settings_.ransac_threshold * factor_);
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

bool CameraMotionEstimator::follow_inliers(cv::Size work_size) {
  previous_corners_.clear();
  const cv::Rect2f inside(kEdgeMargin, kEdgeMargin, static_cast<float>(work_size.width - 2 * kEdgeMargin),
                          static_cast<float>(work_size.height - 2 * kEdgeMargin));
  const uint8_t* inlier = inliers_.ptr<uint8_t>();
  for (size_t i = 0; i < tracked_.size(); ++i)
    if (inlier[i] && inside.contains(tracked_[i])) previous_corners_.push_back(tracked_[i]);
  return static_cast<double>(previous_corners_.size()) >=
         settings_.min_followed_share * static_cast<double>(detected_count_);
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
