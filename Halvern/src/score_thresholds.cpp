// The detection tracker's score thresholds.
#include "score_thresholds.h"

#include <algorithm>
#include <cmath>

namespace halvern {

namespace {

// The q-quantile of `values` (linear between the two nearest ranks), which it reorders.
double quantile(std::vector<double>& values, double q) {
  const double rank = q * static_cast<double>(values.size() - 1);
  const auto below = static_cast<size_t>(std::floor(rank));
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(below), values.end());
  const double at = values[below];
  if (below + 1 >= values.size()) return at;
  const double next =
      *std::min_element(values.begin() + static_cast<std::ptrdiff_t>(below) + 1, values.end());
  return at + (rank - static_cast<double>(below)) * (next - at);
}

}  // namespace

ScoreThresholds::ScoreThresholds(const Tracker::Config& settings)
    : online_(settings.online_thresholds), birth_share_(settings.birth_share) {
  set(settings.min_score, settings.high_score);
}

void ScoreThresholds::set(double low, double high) {
  low_ = low;
  high_ = std::max(high, low);
  // An open lower threshold (-inf) leaves no share to add: objects start at the strong one.
  birth_ = std::isfinite(high_ - low_) ? high_ + birth_share_ * (high_ - low_) : high_;
}

void ScoreThresholds::see(const std::vector<DetectedBox>& detections) {
  if (!online_ || detections.empty()) return;
  for (const DetectedBox& d : detections) {
    if (kept_.size() < kKept) {
      kept_.push_back(d.score);
    } else {
      kept_[next_] = d.score;
      next_ = (next_ + 1) % kKept;
    }
  }
  if (kept_.size() < kNeeded) return;
  sorted_ = kept_;
  const double low = quantile(sorted_, kLowQuantile);
  set(low, quantile(sorted_, kHighQuantile));
}

}  // namespace halvern
