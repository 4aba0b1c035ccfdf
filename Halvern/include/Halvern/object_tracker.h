// The detection tracker: gives a detector's boxes, which carry no identities, the ids of the
// objects they show, frame after frame.
//
// Each object moves on a constant-velocity filter of its box (box_motion.h). Per frame:
//   1. with compensate_camera_motion, the camera's motion since the last frame is estimated
//      (camera_motion.h) and applied to every object's prediction;
//   2. boxes scored at least high_score are matched to every confirmed object by overlap with
//      its predicted box (at least min_iou) plus likeness of colour (colour_weight);
//   3. a confirmed object missed for a frame or more is found off its path by its colours
//      (reid_likeness) within reid_reach of its own heights;
//   4. boxes scored at least min_score but under high_score are matched to the confirmed
//      objects seen in the previous frame that are still unmatched (weak_min_iou): a weak box
//      keeps an object going, but never starts or revives one;
//   5. tentative objects are matched to the strong boxes left over (tentative_min_iou); every
//      strong box left after that, scored at least the birth score, starts a tentative object.
// A tentative object is confirmed once matched in min_hits frames in a row, and let go when it
// misses a frame; in the first min_hits frames there is no history to wait for, so objects are
// confirmed at once. A confirmed object missed for more than max_lost frames ends.
//
// Ids are given at confirmation: they start at 1 in each tracker and stay dense. Settings are
// the tracker's own (a copy taken at construction); two trackers share nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <opencv2/core.hpp>

#include <Halvern/tracker.h>

namespace halvern {

// One detection handed in.
struct DetectedBox {
  cv::Rect2d box;      // x, y, width, height in frame pixels
  double score = 1.0;  // on the detector's own scale
  int32_t class_id = 0;
};

// One object as a frame leaves it.
struct ObjectReport {
  int64_t key = 0;         // the object's own number in this tracker, from 1, in order of birth
  int32_t id = 0;          // its id once confirmed (dense from 1); 0 while tentative
  cv::Rect2d box;          // its filtered box: corrected where matched, else predicted
  double score = 1.0;      // the score of the detection matched in this frame (1 without)
  int32_t class_id = 0;    // the class of the last detection matched
  int32_t detection = -1;  // index of the detection matched in this frame; -1 without
  int32_t status = 0;      // 16 confirmed and matched or coasting, 8 missed, 0 tentative
  bool confirmed() const { return id > 0; }
};

class ObjectTracker {
 public:
  // Refuses (std::invalid_argument) settings that make no sense (check_settings).
  explicit ObjectTracker(const Tracker::Config& settings = Tracker::Config());
  ~ObjectTracker();
  ObjectTracker(ObjectTracker&&) noexcept;
  ObjectTracker& operator=(ObjectTracker&&) noexcept;

  // Runs one frame (8-bit BGR; an empty matrix when there is no image: then no colours are
  // taken and the camera is taken to be still) and returns every object alive after it,
  // tentative ones included, in order of birth. The reference stays valid until the next call.
  const std::vector<ObjectReport>& update(const cv::Mat& frame, const std::vector<DetectedBox>& detections);

  // The camera's motion estimated in the last frame (previous-frame pixels to this frame's);
  // the identity without compensation.
  const cv::Matx23d& camera_motion() const;

  const Tracker::Config& settings() const;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace halvern
