// A whole video tracked: frames decoded on a thread of their own while the previous one is
// detected, tracked and drawn, so that the two cores overlap decoding and tracking.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include <opencv2/core.hpp>

#include <Halvern/detector.h>
#include <Halvern/frame_source.h>
#include <Halvern/object_tracker.h>

namespace halvern {

// Detections of a whole video, by frame number (the source's own numbering, from 1).
class DetectionTable {
 public:
  void add(int frame, const DetectedBox& box) { frames_[frame].push_back(box); }
  // The frame's boxes; none where the table has none.
  const std::vector<DetectedBox>& at(int frame) const;
  size_t frame_count() const { return frames_.size(); }

 private:
  std::unordered_map<int, std::vector<DetectedBox>> frames_;
};

// Where a frame's boxes come from and where its picture goes.
struct RunOptions {
  Tracker::Config tracker;
  const DetectionTable* detections = nullptr;  // a detections file's boxes ...
  Detector* detector = nullptr;                // ... or a detector run on each frame
  std::string annotated_path;                  // empty: no annotated video
  // Called after each frame with the number of frames done; false stops the run there.
  std::function<bool(int)> keep_going;
};

// One object's box in one frame where a detection was matched to it.
struct MatchedRow {
  int frame = 0;
  int64_t key = 0;  // the object's number (ObjectReport::key)
  cv::Rect2d box;
  double score = 1.0;
  int32_t class_id = 0;
};

// One box the detector found.
struct DetectedRow {
  int frame = 0;
  DetectedBox box;
};

struct RunResult {
  int frames = 0;                            // frames tracked
  int last_frame = 0;                        // the source's number of the last frame tracked (0: none)
  bool stopped = false;                      // keep_going ended the run before the source did
  bool ended_early = false;                  // the source ended before the frames its container claims
  std::vector<MatchedRow> rows;              // every object matched, tentative ones included, by frame
  std::unordered_map<int64_t, int32_t> ids;  // the id of every object confirmed, by key
  std::vector<DetectedRow> detected;         // the detector's boxes (none with a detections table)
  std::vector<cv::Matx23d> camera;           // each frame's camera motion (ObjectTracker::camera_motion)
  std::string annotated_note;                // what the annotated video's writer had to say (its codec)
};

// Tracks the frames of `source` from its current position to its end. Exceptions of the
// decoder, the detector, the tracker or the writer end the run and are rethrown here.
RunResult run_video(FrameSource& source, const RunOptions& options);

}  // namespace halvern
