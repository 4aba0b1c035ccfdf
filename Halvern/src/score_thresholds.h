// The detection tracker's score thresholds: fixed, or following the scores seen so far.
#pragma once

#include <cstddef>
#include <vector>

#include <Halvern/object_tracker.h>
#include <Halvern/tracker.h>

namespace halvern {

class ScoreThresholds {
 public:
  // The thresholds `settings` give; with online_thresholds they follow the scores once enough
  // have been seen.
  explicit ScoreThresholds(const Tracker::Config& settings);

  // Takes in a frame's scores (online only) and brings the thresholds up to date.
  void see(const std::vector<DetectedBox>& detections);

  double low() const { return low_; }      // boxes scored under this are not used
  double high() const { return high_; }    // boxes scored at least this are strong
  double birth() const { return birth_; }  // the least score of a box that starts an object

  // The share of the scores under each threshold, and how many scores are kept and needed.
  static constexpr double kLowQuantile = 0.05;
  static constexpr double kHighQuantile = 0.25;
  static constexpr size_t kKept = 4096;
  static constexpr size_t kNeeded = 20;

 private:
  void set(double low, double high);

  bool online_;
  double birth_share_;
  double low_ = 0, high_ = 0, birth_ = 0;
  std::vector<double> kept_;  // the last kKept scores, a ring
  size_t next_ = 0;
  std::vector<double> sorted_;  // scratch
};

}  // namespace halvern
