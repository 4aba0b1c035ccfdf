// A person's colours: a hue-saturation histogram of the middle of their box.
//
// The C++ form of halvern/track/appearance.py, with its constants and its numbers. Two people
// who cross look alike to a box tracker; their clothes rarely do. The histogram is taken over
// the inner part of the box (the edges are mostly background), on hue and saturation only
// (light changes as people walk through shade), and normalised to sum 1, so that two
// histograms compare by the Bhattacharyya coefficient: 1 for the same colours, 0 for none
// shared.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include <opencv2/core.hpp>

namespace halvern {

constexpr int kHueBins = 16;
constexpr int kSaturationBins = 8;
constexpr double kInnerShare = 0.6;      // the middle share of the box's width and height sampled
constexpr int kSmallestSide = 4;         // inner boxes narrower or lower than this give none
constexpr double kSampledPixels = 4096;  // inner boxes of four times this or more are sampled
constexpr double kModelMemory = 0.9;     // share of an object's colour model kept per sighting

// Hue-major (bin hue * kSaturationBins + saturation), as cv2.calcHist's 16 x 8 histogram
// flattened; hue bins over [0, 180), saturation bins over [0, 256); sums to 1.
using ColourHistogram = std::array<float, kHueBins * kSaturationBins>;

// The normalised histogram of the inner part of `box` (x, y, width, height) in `bgr_frame`
// (CV_8UC3), or none when less than kSmallestSide x kSmallestSide of it lies in the frame.
// The inner box is (x + inset_x, y + inset_y) to (x + w - inset_x, y + h - inset_y), inset
// = size * (1 - kInnerShare) / 2, its corners truncated toward zero and clamped to the frame,
// as appearance.py. Only that part of the frame is read and converted. A box with a NaN
// coordinate gives none. Throws std::invalid_argument for a non-empty frame of another type.
std::optional<ColourHistogram> colour_histogram(const cv::Mat& bgr_frame, const cv::Rect2d& box);

// An object's colour model after one more sighting: kModelMemory * model + (1 -
// kModelMemory) * seen, in float as NumPy computes it; the one present when the other is not.
void blend(std::optional<ColourHistogram>& model, const std::optional<ColourHistogram>& seen);

// Bhattacharyya coefficient sum(sqrt(model) * sqrt(seen)) of two histograms; 0.5, neither
// like nor unlike, when either is missing. Square roots in float (as NumPy on the float32
// histograms), the sum in double.
double likeness(const std::optional<ColourHistogram>& model, const std::optional<ColourHistogram>& seen);

// likeness() of every model (rows) with every histogram seen (columns), as appearance.py's
// likeness(models, seen); each square root is taken once. The same numbers as the pairwise
// function.
cv::Mat1d likeness_matrix(const std::vector<std::optional<ColourHistogram>>& models,
                          const std::vector<std::optional<ColourHistogram>>& seen);

}  // namespace halvern
