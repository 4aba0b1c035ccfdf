// The matchings of the detection tracker.
#include "association.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <Halvern/assignment.h>

namespace halvern::association {

namespace {

constexpr double kEps = std::numeric_limits<double>::epsilon();

double colour_likeness(const Candidate& object, const Candidate& box) {
  return likeness(*object.colours, *box.colours);
}

// The pairs of the assignment of greatest total `gain` (objects x boxes) that `allowed` holds.
std::vector<Pair> best_pairs(const cv::Mat1d& gain, const cv::Mat1b& allowed) {
  std::vector<Pair> pairs;
  if (gain.empty()) return pairs;
  // Negating the gain turns the largest total gain into the smallest cost; with more objects than
  // boxes, an unmatched object gets -1 and yields no pair.
  const std::vector<int> chosen = solve_assignment(-gain);
  for (int o = 0; o < gain.rows; ++o) {
    const int b = chosen[static_cast<size_t>(o)];
    if (b >= 0 && allowed(o, b)) pairs.push_back({o, b});
  }
  return pairs;
}

cv::Point2d centre(const cv::Rect2d& r) { return {r.x + r.width / 2, r.y + r.height / 2}; }

}  // namespace

// Boxes of 10x10 offset by 5 horizontally overlap by 50 out of a union of 150, giving 1/3; a box
// of area at or below epsilon gives 0 instead of a near-zero division.
double iou(const cv::Rect2d& a, const cv::Rect2d& b) {
  const double ax1 = a.x + a.width, ay1 = a.y + a.height;
  const double bx1 = b.x + b.width, by1 = b.y + b.height;
  const double iw = std::max(std::min(ax1, bx1) - std::max(a.x, b.x), 0.0);
  const double ih = std::max(std::min(ay1, by1) - std::max(a.y, b.y), 0.0);
  const double inter = iw * ih;
  const double area_a = (ax1 - a.x) * (ay1 - a.y);
  const double area_b = (bx1 - b.x) * (by1 - b.y);
  const double united = area_a + area_b - inter;
  if (area_a <= kEps || area_b <= kEps || united <= kEps) return 0.0;
  return inter / united;
}

std::vector<Pair> match_by_overlap(const std::vector<Candidate>& objects, const std::vector<Candidate>& boxes,
                                   double min_iou, double colour_weight) {
  const int rows = static_cast<int>(objects.size());
  const int cols = static_cast<int>(boxes.size());
  cv::Mat1d gain(rows, cols);
  cv::Mat1b allowed(rows, cols);
  // Starting at 0 keeps the penalty for forbidden pairs at -1 or below, even when every gain is
  // positive.
  double lowest = 0.0;
  for (int o = 0; o < rows; ++o) {
    for (int b = 0; b < cols; ++b) {
      const double overlap = iou(objects[o].box, boxes[b].box);
      allowed(o, b) = overlap >= min_iou;
      double g = overlap;
      // Colour is measured from the neutral 0.5, so a missing histogram adds nothing; with weight
      // 0.2, a likeness of 1 adds 0.1.
      if (colour_weight != 0.0) g += colour_weight * (colour_likeness(objects[o], boxes[b]) - 0.5);
      gain(o, b) = g;
      lowest = std::min(lowest, g);
    }
  }
  // A pair that may not be taken gains less than any that may, so that the assignment takes
  // as many allowed pairs as it can.
  for (int o = 0; o < rows; ++o)
    for (int b = 0; b < cols; ++b)
      if (!allowed(o, b)) gain(o, b) = lowest - 1.0;
  // The solver may still take a forbidden pair when no allowed one is left for a row; best_pairs
  // drops it.
  return best_pairs(gain, allowed);
}

std::vector<Pair> match_by_colour(const std::vector<Candidate>& objects, const std::vector<Candidate>& boxes,
                                  double min_likeness, double reach) {
  const int rows = static_cast<int>(objects.size());
  const int cols = static_cast<int>(boxes.size());
  cv::Mat1d like(rows, cols);
  cv::Mat1b allowed(rows, cols);
  for (int o = 0; o < rows; ++o) {
    const cv::Point2d from = centre(objects[o].box);
    // The reach is in multiples of the object's height: a height of 100 and a reach of 1.5 allow
    // box centres within 150 pixels.
    const double within = reach * objects[o].box.height;
    for (int b = 0; b < cols; ++b) {
      const cv::Point2d to = centre(boxes[b].box);
      const bool near = std::hypot(to.x - from.x, to.y - from.y) <= within;
      // A box out of reach scores 0, so it can only be allowed if the minimum likeness is 0 or
      // below.
      like(o, b) = near ? colour_likeness(objects[o], boxes[b]) : 0.0;
      allowed(o, b) = like(o, b) >= min_likeness;
    }
  }
  return best_pairs(like, allowed);
}

}  // namespace halvern::association
