// One tracked object: its box smoothed by two Kalman filters, the reference images and ORB
// features its detections are checked against, and its tracking state.
//
// The tracker's settings live here as process-wide static members, so one configuration
// applies to every track; they are read on every use and never cached in a track.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/video/tracking.hpp>

#include <Halvern/device/device.h>
#include <Halvern/tracker.h>

#include "shared_frame.h"
#include "track_state.h"

class Track {
 public:
  // The process-wide settings, one static per setting of tracker_settings.h.
#define HALVERN_TRACK_STATIC(name, type, initial, bound, index, check) static type name##_;
  HALVERN_TRACKER_SETTINGS(HALVERN_TRACK_STATIC)
#undef HALVERN_TRACK_STATIC

  // Seeds a track on `box`, which must lie inside the frame (cv::Exception otherwise). The
  // score is not stored: a track's score is always 1.
  Track(const cv::Rect& box, uint64_t id, const std::string& class_name, float score,
        const SharedFrame& frame);

  Track(const Track&) = delete;
  Track& operator=(const Track&) = delete;

  // Advances both filters by one step.
  void predict();
  // Feeds one detection (box, whole-frame mask, confidence) and schedules the feature check.
  // An empty mask stands for the box: all of it is the object, and no whole-frame mask is kept.
  void update(const SharedFrame& frame, const cv::Rect& box, const cv::Mat& mask, double score);
  // The detection itself: bounds, the due feature check, and the accept step.
  void update_engine(const SharedFrame& frame, const cv::Rect& box, const cv::Mat& mask, double score);
  // A detection arrived while the track is not tracking: it only counts the lost frame.
  void count_miss();
  // Whether a detection for this track re-seeds it (reseed_from_detection): searched for, or
  // failed a check.
  bool takes_reseed() const;
  // Re-seeds the track at the detection and clears a failure; a box not inside the frame only
  // counts the lost frame.
  void reseed(const SharedFrame& frame, const cv::Rect& box, const cv::Mat& mask);
  // Corrects both filters with the current box and takes the corrected box.
  void correct();
  // Records this frame's tracking flag, ends coasting past max_coast_frames and ends a search
  // that has run out.
  void update_status();
  // Ends tracking when the box became too small, left the process region or failed a check.
  void detect_track_lost();
  // Looks for the object around its last position and re-seeds the track where it is found.
  void detect(const SharedFrame& frame, CameraMotionInfo camera);
  // Re-seeds the track on `box`; false (and nothing changed) for a box without area.
  bool init_detect(const SharedFrame& frame, const cv::Rect& box);

  // 16 tracking, 8 searching, 0 lost for good.
  int32_t status() const;

  // Identity
  uint64_t id;
  std::string class_name;
  float score = 1.0f;

  TrackState state;

  // Counters
  int32_t age = 1;
  int32_t lost_count = 0;
  int32_t frames_since_check = 0;
  bool check_due = true;
  int32_t check_count = 0;
  bool detected = false;    // a detection was accepted in this frame
  bool overlapped = false;  // this frame's detection overlaps another tracking track's box
  int32_t coasted = 0;      // frames in a row tracked without an accepted detection

  // Geometry and images
  cv::Rect2d bbox;
  cv::Rect process_region;
  cv::Size frame_size;
  std::deque<cv::Rect> box_history;  // newest last; bounded, see kBoxHistoryLength
  cv::Mat frame_mask;                // the last accepted whole-frame mask; empty when it was the box
  cv::Mat template_image;
  cv::Mat template_mask;

  // Reference queues, kept in step; the front (oldest) entries are the reference.
  std::deque<cv::Mat> templates;
  std::deque<cv::Mat> template_masks;
  std::deque<cv::Rect> template_boxes;
  std::deque<cv::Mat> template_frames;
  // The features of an entry's image where they were found as it was queued (by the check of
  // that frame, or at seeding): refreshing the reference from the entry takes them instead of
  // finding them again. Kept in step with the other queues.
  struct Features {
    std::vector<cv::KeyPoint> keypoints;
    cv::Mat descriptors;
    bool tight_canvas;  // found on a tight canvas (tight_feature_canvas)
  };
  std::deque<std::optional<Features>> template_features;

  std::deque<bool> status_history;  // the tracking flag of each recent frame, newest last

  // The filters' state vectors, by index. The centre filter's third and sixth elements are
  // carried but never moved (their rows of the transition are the identity's).
  enum CentreState { kCentreX = 0, kVelocityX = 1, kCentreY = 3, kVelocityY = 4 };
  enum SizeState { kWidth = 0, kHeight = 1, kWidthVelocity = 2, kHeightVelocity = 3 };
  cv::KalmanFilter centre_filter;  // state (x, vx, -, y, vy, -), measures (x, y)
  cv::KalmanFilter size_filter;    // state (w, h, vw, vh), measures (w, h)

  // Feature state; the detector and matcher are created on first use.
  cv::Ptr<halvern::device::OrbDetector> orb;
  cv::Ptr<halvern::device::HammingMatcher> matcher;
  std::vector<cv::KeyPoint> template_keypoints, background_keypoints, current_keypoints;
  halvern::device::DeviceMat template_descriptors, background_descriptors, current_descriptors,
      matched_descriptors;
  bool current_is_detection = false;  // the current features are the image accept will queue

  // Only the newest box is read; older ones are kept for inspection up to this many, so that
  // a track followed for days does not grow without bound.
  static constexpr size_t kBoxHistoryLength = 256;

 private:
  void set_up_filters(const cv::Rect& box);
  // Makes template_image, cut at `box`, the only reference, with its features; references are
  // kept (and their frames held) only while the feature engine runs, as nothing else reads them.
  void restart_reference(const SharedFrame& frame, const cv::Rect& box);
  void coast();
  bool leaving_frame(const cv::Rect& box) const;
  void ensure_feature_engine();
  void feature_check(const cv::Mat& frame, const cv::Rect& box, const cv::Mat& mask, double score);
  void refresh_reference(float background_share);
  void accept(const SharedFrame& frame, const cv::Rect& box, const cv::Mat& mask);
  void push_reference(const SharedFrame& frame, const cv::Rect& box, std::optional<Features> features);
  // Features found on the canvas now in use, kept for a later reference refresh.
  Features features_of(const std::vector<cv::KeyPoint>& keypoints,
                       const halvern::device::DeviceMat& descriptors) const;
  void record_box(const cv::Rect& box);
  bool search_exhausted() const;
};

// The window the recovery search looks in: centred on the box's centre less the camera offset,
// 1.1 times the template's size growing by 0.1 per lost frame up to 2.1 times, moved inside
// the frame and cut to it where it is larger.
cv::Rect recovery_window(const cv::Rect2d& box, const cv::Size& template_size, int32_t lost_count,
                         const cv::Point2f& camera_offset, const cv::Size& frame_size);
