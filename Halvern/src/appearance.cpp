// A person's colours, as appearance.py. See Halvern/appearance.h.
#include <Halvern/appearance.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <stdexcept>

#include <opencv2/imgproc.hpp>

namespace halvern {
namespace {

constexpr int kBins = kHueBins * kSaturationBins;
constexpr int kOutOfRange = -1;

// Python's int() of a float (toward zero), saturated to int's range; NaN gives nothing.
std::optional<int> truncated(double v) {
  if (std::isnan(v)) return std::nullopt;
  if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (v <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(v);
}

// The bin of each 8-bit value for `bins` uniform bins over [low, high), computed as
// cv::calcHist computes its lookup table for 8-bit images (floor(v * t - t * low) with
// t = bins / (high - low), clamped to the bins), kOutOfRange outside [low, high).
struct BinTables {
  std::array<int, 256> hue{}, saturation{};
  BinTables() {
    fill(hue, kHueBins, 0.0, 180.0, kSaturationBins);
    fill(saturation, kSaturationBins, 0.0, 256.0, 1);
  }
  static void fill(std::array<int, 256>& table, int bins, double low, double high, int step) {
    const double t = bins / (high - low), b = -t * low;
    for (int v = 0; v < 256; ++v) {
      const int bin = std::clamp(cvFloor(v * t + b), 0, bins - 1);
      table[v] = v >= low && v < high ? bin * step : kOutOfRange;
    }
  }
};

const BinTables& bin_tables() {
  static const BinTables tables;
  return tables;
}

using Roots = std::array<double, kBins>;

// Element-wise square roots, taken in float as np.sqrt of a float32 array.
Roots roots(const ColourHistogram& h) {
  Roots out;
  for (int i = 0; i < kBins; ++i) out[i] = std::sqrt(h[i]);
  return out;
}

// In double, four running sums (one per bin modulo 4) added at the end.
double dot(const Roots& a, const Roots& b) {
  double sum[4] = {0.0, 0.0, 0.0, 0.0};
  for (int i = 0; i < kBins; i += 4)
    for (int k = 0; k < 4; ++k) sum[k] += a[i + k] * b[i + k];
  return (sum[0] + sum[1]) + (sum[2] + sum[3]);
}

}  // namespace

std::optional<ColourHistogram> colour_histogram(const cv::Mat& bgr_frame, const cv::Rect2d& box) {
  if (!bgr_frame.empty() && bgr_frame.type() != CV_8UC3)
    throw std::invalid_argument("colour_histogram: the frame must be 8-bit BGR (CV_8UC3)");
  const double inset_x = box.width * (1 - kInnerShare) / 2;
  const double inset_y = box.height * (1 - kInnerShare) / 2;
  const std::optional<int> left = truncated(box.x + inset_x), top = truncated(box.y + inset_y);
  const std::optional<int> right = truncated(box.x + box.width - inset_x);
  const std::optional<int> bottom = truncated(box.y + box.height - inset_y);
  if (!left || !top || !right || !bottom) return std::nullopt;
  const int x0 = std::max(*left, 0), y0 = std::max(*top, 0);
  const int x1 = std::min(*right, bgr_frame.cols), y1 = std::min(*bottom, bgr_frame.rows);
  if (static_cast<long long>(x1) - x0 < kSmallestSide || static_cast<long long>(y1) - y0 < kSmallestSide)
    return std::nullopt;

  // Only the inner box is converted, into a buffer kept between calls on this thread. A large
  // one (a person near a 1080p camera) is sampled on a grid first: a few thousand pixels tell
  // its colours as well as all of them.
  cv::Mat inner = bgr_frame(cv::Rect(x0, y0, x1 - x0, y1 - y0));
  const int step = static_cast<int>(std::sqrt(static_cast<double>(inner.total()) / kSampledPixels));
  if (step > 1) {
    thread_local cv::Mat sampled;
    cv::resize(inner, sampled, cv::Size(inner.cols / step, inner.rows / step), 0, 0, cv::INTER_NEAREST);
    inner = sampled;
  }
  thread_local cv::Mat storage;
  const std::size_t needed = inner.total() * 3;
  if (storage.total() < needed) storage.create(1, static_cast<int>(needed), CV_8U);
  cv::Mat hsv(inner.rows, inner.cols, CV_8UC3, storage.data);
  cv::cvtColor(inner, hsv, cv::COLOR_BGR2HSV);

  const BinTables& tables = bin_tables();
  std::array<int, kBins> counts{};
  for (int r = 0; r < hsv.rows; ++r) {
    const uchar* p = hsv.ptr<uchar>(r);
    for (int c = 0; c < hsv.cols; ++c, p += 3) {
      const int h = tables.hue[p[0]], s = tables.saturation[p[1]];
      if (h != kOutOfRange && s != kOutOfRange) ++counts[h + s];
    }
  }
  long long total = 0;
  for (int n : counts) total += n;
  // float32 counts over max(sum, 1), in float, as appearance.py divides its float32 histogram.
  const float divisor = std::max(static_cast<float>(total), 1.0f);
  ColourHistogram out;
  for (int i = 0; i < kBins; ++i) out[i] = static_cast<float>(counts[i]) / divisor;
  return out;
}

void blend(std::optional<ColourHistogram>& model, const std::optional<ColourHistogram>& seen) {
  if (!seen) return;
  if (!model) {
    model = seen;
    return;
  }
  // NumPy multiplies a float32 array by a Python float in float32.
  const float keep = static_cast<float>(kModelMemory);
  const float take = static_cast<float>(1 - kModelMemory);
  for (int i = 0; i < kBins; ++i) {
    const float kept = keep * (*model)[i];
    const float taken = take * (*seen)[i];
    (*model)[i] = kept + taken;
  }
}

double likeness(const std::optional<ColourHistogram>& model, const std::optional<ColourHistogram>& seen) {
  if (!model || !seen) return 0.5;
  return dot(roots(*model), roots(*seen));
}

cv::Mat1d likeness_matrix(const std::vector<std::optional<ColourHistogram>>& models,
                          const std::vector<std::optional<ColourHistogram>>& seen) {
  cv::Mat1d out(static_cast<int>(models.size()), static_cast<int>(seen.size()), 0.5);
  std::vector<std::optional<Roots>> seen_roots(seen.size());
  for (std::size_t j = 0; j < seen.size(); ++j)
    if (seen[j]) seen_roots[j] = roots(*seen[j]);
  for (std::size_t i = 0; i < models.size(); ++i) {
    if (!models[i]) continue;
    const Roots model_roots = roots(*models[i]);
    double* row = out[static_cast<int>(i)];
    for (std::size_t j = 0; j < seen.size(); ++j)
      if (seen_roots[j]) row[j] = dot(model_roots, *seen_roots[j]);
  }
  return out;
}

}  // namespace halvern
