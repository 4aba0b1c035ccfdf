// A track's life from frame to frame: seeding, prediction, the detection with its feature
// check, correction, the tracking history and the loss test.
#include "track.h"

#include <algorithm>
#include <iostream>
#include <utility>

#include <Halvern/helper.h>

#include "box_math.h"

using halvern::detail::cut;
using halvern::detail::lies_inside;
using halvern::detail::saturate_int;
using halvern::detail::trunc_clamped;

namespace {

// Counters grow by at most one per frame; on an endless run they stop at the top.
void bump(int32_t& counter) {
  if (counter < INT32_MAX) ++counter;
}

// A detection scored below this fails its check whatever its features show.
constexpr double kMinCheckedScore = 0.0001;

// A box reaching out of the process region still stays while it covers at least this share
// (IoU) of the region: an object close to the camera fills most of the frame.
constexpr float kRegionCoverToStay = 0.75f;

// The feature engine runs only with both switches on.
bool features_enabled() { return Track::enable_halvern_ && Track::detect_track_failure_; }

// The frame less a margin of `margin` (a fraction) of its width and height on every side.
cv::Rect process_region_of(const cv::Size& frame, float margin) {
  const float cols = static_cast<float>(frame.width), rows = static_cast<float>(frame.height);
  return {static_cast<int>(margin * cols), static_cast<int>(margin * rows),
          static_cast<int>(cols * (1.0f - 2.0f * margin)), static_cast<int>(rows * (1.0f - 2.0f * margin))};
}

// The part of a detection's whole-frame mask inside its box; an empty mask stands for the box
// itself, all of which is the object.
cv::Mat box_part(const cv::Mat& mask, const cv::Rect& box) {
  if (mask.empty()) return cv::Mat(box.size(), CV_8UC1, cv::Scalar(255));
  return cut(mask, box);
}

// One line on the standard error stream, written in one piece so that lines of tracks on
// other threads do not interleave with it.
void report(const std::string& line) { std::cerr << line + '\n' << std::flush; }

}  // namespace

Track::Track(const cv::Rect& box, uint64_t id_, const std::string& label, float /*score*/,
             const SharedFrame& frame)
    : id(id_), class_name(label), bbox(box) {
  const cv::Mat& image = frame.view();
  frame_size = image.size();
  process_region = process_region_of(frame_size, process_margin_percent_);
  template_image = cut(image, box).clone();
  restart_reference(frame, box);
  record_box(box);
  set_up_filters(box);
  if (features_enabled()) {
    detect_and_compute_background_roi_gpu(orb, image, template_mask, box, process_region,
                                          background_keypoints, background_descriptors,
                                          tight_feature_canvas_);
  }
}

void Track::restart_reference(const SharedFrame& frame, const cv::Rect& box) {
  templates.clear();
  template_masks.clear();
  template_boxes.clear();
  template_frames.clear();
  template_features.clear();
  template_mask = cv::Mat::ones(template_image.size(), CV_8UC1);
  if (!features_enabled()) return;  // nothing reads the references: keep no frame alive
  push_reference(frame, box, std::nullopt);
  ensure_feature_engine();
  detect_and_compute_roi_gpu(orb, template_image, template_mask, frame.view(), box, template_keypoints,
                             template_descriptors, tight_feature_canvas_);
  template_features.back() = features_of(template_keypoints, template_descriptors);
}

void Track::ensure_feature_engine() {
  if (orb.empty()) orb = halvern::device::OrbDetector::create();
  if (matcher.empty()) matcher = halvern::device::HammingMatcher::create();
}

void Track::predict() {
  centre_filter.predict();
  size_filter.predict();
}

void Track::update(const SharedFrame& frame, const cv::Rect& box, const cv::Mat& mask, double score) {
  update_engine(frame, box, mask, score);
  bump(frames_since_check);
  check_due = false;
  if (frames_since_check % detect_fail_interval_ == 0) {
    check_due = true;
    frames_since_check = 0;
  }
}

void Track::update_engine(const SharedFrame& frame, const cv::Rect& box, const cv::Mat& mask, double score) {
  if (state.failed() && reseed_from_detection_) {  // found again by the search, then detected
    reseed(frame, box, mask);
    return;
  }
  if (!lies_inside(box, frame.view().size())) {  // the object left the frame: gone for good
    state.fail_for_good();
    return;
  }
  if (features_enabled() && age > stab_period_ && check_due && (overlapped || !check_on_overlap_))
    feature_check(frame.view(), box, mask, score);
  accept(frame, box, mask);
}

// Whether the detection still shows the object the track was seeded with: its features must
// match the reference better than they match the background around it.
void Track::feature_check(const cv::Mat& frame, const cv::Rect& box, const cv::Mat& mask, double score) {
  try {
    ensure_feature_engine();
    detect_and_compute_roi_gpu(orb, cut(frame, box), box_part(mask, box), frame, box, current_keypoints,
                               current_descriptors, tight_feature_canvas_);
    current_is_detection = true;
    if (template_keypoints.empty()) {  // nothing to recognise the object by
      state.fail_for_good();
      return;
    }
    if (current_keypoints.empty()) {
      state.fail_without_features();
      return;
    }
    std::vector<cv::DMatch> good, background, foreground;
    match_descriptors_filter_gpu(matcher, current_descriptors, template_descriptors, knn_distance_ratio_,
                                 good);
    filter_matched_descriptors(good, current_descriptors, matched_descriptors);
    match_descriptors_raw_gpu(matcher, matched_descriptors, background_descriptors, background);
    filter_background_matches(good, background, foreground);
    if (foreground.empty() || score < kMinCheckedScore) {
      state.fail();
      return;
    }
    // Not empty: the foreground matches are a subset of the good ones.
    const float background_share =
        static_cast<float>(good.size() - foreground.size()) / static_cast<float>(good.size());
    bump(check_count);
    if (check_count % update_template_interval_ == 0) {
      refresh_reference(background_share);
      check_count = 0;
    }
  } catch (const cv::Exception& e) {
    report(std::string("Exception in update_engine : ") + e.what());
  }
}

// A clean check (no match went to the background) refreshes the reference features from the
// reference image; otherwise the background around the reference is sampled again.
void Track::refresh_reference(float background_share) {
  if (templates.empty()) return;  // seeded while the feature engine was off
  const std::optional<Features>& known = template_features.front();
  if (background_share == 0.0f && known && known->tight_canvas == tight_feature_canvas_) {
    template_keypoints = known->keypoints;
    template_descriptors.upload(known->descriptors);
  } else if (background_share == 0.0f)
    detect_and_compute_roi_gpu(orb, templates.front(), template_masks.front(), template_frames.front(),
                               template_boxes.front(), template_keypoints, template_descriptors,
                               tight_feature_canvas_);
  else
    detect_and_compute_background_roi_gpu(orb, template_frames.front(), template_masks.front(),
                                          template_boxes.front(), process_region, background_keypoints,
                                          background_descriptors, tight_feature_canvas_);
}

Track::Features Track::features_of(const std::vector<cv::KeyPoint>& keypoints,
                                   const halvern::device::DeviceMat& descriptors) const {
  return {keypoints, descriptors.download(), tight_feature_canvas_};
}

void Track::accept(const SharedFrame& frame, const cv::Rect& box, const cv::Mat& mask) {
  const bool checked = std::exchange(current_is_detection, false);
  if (state.failed()) {  // a track that failed a check takes no detection until re-seeded
    bump(lost_count);
    return;
  }
  bbox = box;
  template_image = cut(frame.view(), box).clone();
  template_mask = box_part(mask, box).clone();
  if (mask.empty())
    frame_mask.release();  // the box is the mask: nothing to keep or to hand back
  else
    mask.copyTo(frame_mask);  // into the buffer of the last one: no other holder, no new pages
  if (features_enabled() && !template_image.empty() && !template_mask.empty()) {
    std::optional<Features> found;
    if (checked) found = features_of(current_keypoints, current_descriptors);
    push_reference(frame, box, std::move(found));
    if (templates.size() > static_cast<size_t>(template_queue_size_)) {  // one entry per update
      templates.pop_front();
      template_masks.pop_front();
      template_boxes.pop_front();
      template_frames.pop_front();
      template_features.pop_front();
    }
  }
  lost_count = 0;
  bump(age);
  detected = true;
}

void Track::count_miss() { bump(lost_count); }

bool Track::takes_reseed() const {
  return reseed_from_detection_ && (state.search_running() || state.failed());
}

void Track::reseed(const SharedFrame& frame, const cv::Rect& box, const cv::Mat& mask) {
  if (!lies_inside(box, frame.view().size()) || !init_detect(frame, box)) {
    count_miss();
    return;
  }
  state.clear_failure();
  accept(frame, box, mask);
}

void Track::push_reference(const SharedFrame& frame, const cv::Rect& box, std::optional<Features> features) {
  templates.push_back(template_image.clone());
  template_masks.push_back(template_mask.clone());
  template_boxes.push_back(box);
  template_frames.push_back(frame.clone());
  template_features.push_back(std::move(features));
}

void Track::record_box(const cv::Rect& box) {
  box_history.push_back(box);
  if (box_history.size() > kBoxHistoryLength) box_history.pop_front();
}

void Track::correct() {
  if (coast_on_prediction_ && !detected) {
    coast();
    return;
  }
  // The box's centre, computed in double, and its size.
  const cv::Mat_<float> centre(
      {2, 1}, {static_cast<float>(bbox.x + bbox.width / 2), static_cast<float>(bbox.y + bbox.height / 2)});
  const cv::Mat_<float> size({2, 1}, {static_cast<float>(bbox.width), static_cast<float>(bbox.height)});
  const cv::Mat& c = centre_filter.correct(centre);
  const cv::Mat& s = size_filter.correct(size);
  const float cx = c.at<float>(kCentreX), cy = c.at<float>(kCentreY);
  const float w = s.at<float>(kWidth), h = s.at<float>(kHeight);
  const auto truncated = [](float v) { return saturate_int(trunc_clamped(v)); };
  const cv::Rect box(truncated(cx - w / 2), truncated(cy - h / 2), truncated(w), truncated(h));
  bbox = box;
  record_box(box);
}

// Without a detection the box moves on as predicted: the centre keeps its velocity and the
// size holds (a size velocity estimated from jittery boxes would blow up or shrink the box).
void Track::coast() {
  cv::Mat& size = size_filter.statePost;  // equal to the prediction: predict copied it there
  size.at<float>(kWidthVelocity) = 0.0f;
  size.at<float>(kHeightVelocity) = 0.0f;
  size.copyTo(size_filter.statePre);
  const cv::Mat& centre = centre_filter.statePost;
  const double w = size.at<float>(kWidth), h = size.at<float>(kHeight);
  bbox = cv::Rect2d(centre.at<float>(kCentreX) - w / 2, centre.at<float>(kCentreY) - h / 2, w, h);
  record_box(cv::Rect(bbox));
}

// A search has run out once too many recent frames went without tracking, or too many
// detections in a row went unaccepted.
bool Track::search_exhausted() const {
  const auto misses = std::count(status_history.begin(), status_history.end(), false);
  const float share = static_cast<float>(misses) / static_cast<float>(status_queue_size_);
  return share > search_status_threshold_ || lost_count > max_search_interval_;
}

void Track::update_status() {
  if (state.tracking()) coasted = detected ? 0 : coasted + (coasted < INT32_MAX ? 1 : 0);
  detected = false;
  if (state.tracking() && max_coast_frames_ > 0 && coasted > max_coast_frames_)
    state.lose(recover_track_ && !search_exhausted());  // the box shows nothing the detector saw
  status_history.push_back(state.tracking());
  if (status_history.size() > static_cast<size_t>(status_queue_size_)) status_history.pop_front();
  if (search_exhausted()) state.end_search();
}

void Track::detect_track_lost() {
  const cv::Rect& last = box_history.back();
  if (features_enabled() && std::min(last.width, last.height) < min_obj_size_) {
    state.lose(false);  // too small to check: lost for good
    return;
  }
  if (age <= stab_period_) return;
  // A box reaching out of the process region counts as gone unless it covers most of it.
  const bool left_region = calculate_minrect_iou(last, process_region) < 1.0f &&
                           calculate_iou(last, process_region) < kRegionCoverToStay &&
                           (!margin_when_leaving_ || leaving_frame(last));
  // A search that update_status has already ended is not started again, or a failed track
  // found again every frame would be searched for (and reported as tracking) forever.
  if (left_region || state.failed()) state.lose(recover_track_ && !search_exhausted());
}

// The box reaches the frame's border on a side and the centre moves out across that side. A
// box that only stands in the margin (a tall person near the bottom, one entering from a side)
// is not leaving.
bool Track::leaving_frame(const cv::Rect& box) const {
  const float vx = centre_filter.statePost.at<float>(kVelocityX);
  const float vy = centre_filter.statePost.at<float>(kVelocityY);
  return (box.x <= 0 && vx < 0) || (box.y <= 0 && vy < 0) ||
         (box.x + box.width >= frame_size.width && vx > 0) ||
         (box.y + box.height >= frame_size.height && vy > 0);
}

int32_t Track::status() const { return state.status(); }
