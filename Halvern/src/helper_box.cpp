// Box geometry: overlap measures, centring and moving boxes.
#include <Halvern/helper.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "box_math.h"

using halvern::detail::saturate_int;

namespace {

// The corners and the overlap of two boxes, in float (no int sum can overflow).
struct Overlap {
  float intersection;
  float area_a;
  float area_b;
};

// Boxes apart or only touching give iw or ih ≤ 0, so the intersection is 0; {0,0,10,10} and
// {5,5,10,10} overlap 5 x 5 = 25.
Overlap overlap(const cv::Rect& a, const cv::Rect& b) {
  const float ax1 = static_cast<float>(a.x), ax2 = ax1 + static_cast<float>(a.width);
  const float ay1 = static_cast<float>(a.y), ay2 = ay1 + static_cast<float>(a.height);
  const float bx1 = static_cast<float>(b.x), bx2 = bx1 + static_cast<float>(b.width);
  const float by1 = static_cast<float>(b.y), by2 = by1 + static_cast<float>(b.height);
  const float iw = std::min(ax2, bx2) - std::max(ax1, bx1);
  const float ih = std::min(ay2, by2) - std::max(ay1, by1);
  const float inter = (iw > 0.0f && ih > 0.0f) ? iw * ih : 0.0f;
  return {inter, (ay2 - ay1) * (ax2 - ax1), (by2 - by1) * (bx2 - bx1)};
}

constexpr float kTiny = 1e-6f;

}  // namespace

// Intersection over union, 25 / (100 + 100 - 25) ≈ 0.14 for that pair; the result is 0 when the
// intersection or the union is below kTiny.
float calculate_iou(const cv::Rect& a, const cv::Rect& b) {
  const Overlap o = overlap(a, b);
  const float uni = o.area_a + o.area_b - o.intersection;
  return (o.intersection > kTiny && uni > kTiny) ? o.intersection / uni : 0.0f;
}

// Intersection over the smaller area, so a box inside another scores 1; the same pair gives 25 /
// 100 = 0.25.
float calculate_minrect_iou(const cv::Rect& a, const cv::Rect& b) {
  const Overlap o = overlap(a, b);
  const float smaller = std::min(o.area_a, o.area_b);
  return (o.intersection > kTiny && smaller > kTiny) ? o.intersection / smaller : 0.0f;
}

// Computes (2x + w) / 2 in int64 so the sum cannot overflow; x = 3, w = 5 gives 5.
cv::Point center(const cv::Rect& r) {
  // int64 division truncates toward zero, like the int division it replaces.
  return {saturate_int((2 * int64_t{r.x} + r.width) / 2), saturate_int((2 * int64_t{r.y} + r.height) / 2)};
}

// width / -2 truncates toward zero: width 5 at p.x = 10 gives x = 8, which centre() maps back to
// 10.
cv::Rect centeredRect(const cv::Point& p, int width, int height) {
  return {saturate_int(int64_t{p.x} + width / -2), saturate_int(int64_t{p.y} + height / -2), width, height};
}

// Moves the box without resizing it; the far-edge check runs last, so a box wider than cols ends
// at a negative x.
void check_rect_limits_offset(cv::Rect& r, int rows, int cols) {
  if (r.x < 0) r.x = 0;
  if (r.y < 0) r.y = 0;
  if (int64_t{r.x} + r.width > cols) r.x = saturate_int(int64_t{cols} - r.width);
  if (int64_t{r.y} + r.height > rows) r.y = saturate_int(int64_t{rows} - r.height);
}

cv::Rect getRect(const cv::Mat& m) { return {0, 0, m.cols, m.rows}; }

// p is the mean of a and b: a = 4, b = 2 gives p = 3 and sqrt(5 x 7) ≈ 5.92.
float get_size(const float& a, const float& b) {
  const float p = 0.5f * (a + b);
  return std::sqrt((b + p) * (a + p));
}

// Compares sizes only, both placed at the origin: 10 x 10 against 20 x 5 gives 50 / 100 = 0.5, so
// a score of 0.8 becomes 1.6.
float process_compare_score(float score, const cv::Rect& a, const cv::Rect& b) {
  const float common = calculate_minrect_iou({0, 0, a.width, a.height}, {0, 0, b.width, b.height});
  return common > 0.0f ? score / common : 0.0f;
}
