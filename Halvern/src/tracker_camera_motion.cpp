// The track manager's view of the camera's motion: estimated once per frame, it moves the
// recovery search of a track searched for, and its last box, along with the scene.
#include <algorithm>
#include <functional>

#include "tracker_impl.h"

namespace {

cv::Point2f centre_of(const cv::Rect2d& box) {
  return cv::Point2f(static_cast<float>(box.x + box.width / 2), static_cast<float>(box.y + box.height / 2));
}

}  // namespace

void Controller::TrackerImpl::restart_camera_motion(const cv::Mat& frame) {
  fresh_.clear();
  if (!Track::compensate_camera_motion_) {
    camera_.reset();
    return;
  }
  if (!camera_) camera_ = std::make_unique<halvern::CameraMotionEstimator>();
  camera_->reset();
  camera_->estimate(frame);  // kept as the previous frame of the next estimate
}

void Controller::TrackerImpl::estimate_camera_motion(const cv::Mat& frame) {
  fresh_.clear();
  if (!Track::compensate_camera_motion_) {
    camera_.reset();  // turned on again, it starts afresh rather than from a stale frame
    return;
  }
  if (!camera_) camera_ = std::make_unique<halvern::CameraMotionEstimator>();
  camera_warp_ = camera_->estimate(frame);
}

void Controller::TrackerImpl::note_fresh_boxes(const std::vector<Feed>& feeds) {
  if (!camera_) return;
  for (const Feed& feed : feeds)
    if (tracks_[feed.track]->detected) fresh_.push_back(tracks_[feed.track].get());
  std::sort(fresh_.begin(), fresh_.end(), std::less<>());
}

bool Controller::TrackerImpl::follows_camera(const Track& t) const {
  return camera_ && !std::binary_search(fresh_.begin(), fresh_.end(), &t, std::less<>());
}

CameraMotionInfo Controller::TrackerImpl::camera_motion_at(const Track& t,
                                                           const CameraMotionInfo& still) const {
  return follows_camera(t) ? halvern::camera_motion_info(camera_warp_, centre_of(t.bbox)) : still;
}

void Controller::TrackerImpl::follow_camera_motion() {
  for (const auto& t : tracks_) {
    if (!t->state.searched_for() || !follows_camera(*t)) continue;
    const cv::Point2f centre = centre_of(t->bbox);
    const CameraMotionInfo motion = halvern::camera_motion_info(camera_warp_, centre);
    const double width = t->bbox.width * motion.scale, height = t->bbox.height * motion.scale;
    t->bbox = cv::Rect2d(centre.x - motion.offset.x - width / 2, centre.y - motion.offset.y - height / 2,
                         width, height);
  }
  fresh_.clear();  // the frame is done: no pointer outlives it
}
