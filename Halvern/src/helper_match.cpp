// Descriptor matching, selection of descriptor rows and keypoints, and the best-box search.
#include <Halvern/helper.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#include "box_math.h"

namespace dev = halvern::device;
using halvern::detail::box_contains;
using halvern::detail::round_coordinate;
using halvern::detail::trunc_clamped;

namespace {

// Appends the nearest neighbour of every list that passes the strict ratio test. A list with
// fewer than two neighbours cannot be tested.
void append_ratio_matches(const std::vector<std::vector<cv::DMatch>>& knn, float ratio,
                          std::vector<cv::DMatch>& out) {
  // The test is strict: with ratio 0.8, distances 40 and 50 fail because 40 < 40 is false; results
  // are appended to `out`, never cleared.
  for (const auto& nn : knn)
    if (nn.size() >= 2 && nn[0].distance < ratio * nn[1].distance) out.push_back(nn[0]);
}

// The query index of a match, checked against the number of keypoints or rows it indexes.
size_t query_index(const cv::DMatch& m, size_t count) {
  // Negative indices are rejected as well, so the cast to size_t cannot wrap.
  if (m.queryIdx < 0 || static_cast<size_t>(m.queryIdx) >= count)
    CV_Error(cv::Error::StsOutOfRange, "match queryIdx out of range");
  return static_cast<size_t>(m.queryIdx);
}

// Copies the listed rows of `src` into a new matrix; a row index of -1 leaves a zero row.
void gather_rows(const dev::DeviceMat& src, const std::vector<int>& rows, dev::DeviceMat& dst) {
  // Selection happens on the host, with one download and one upload; the result has rows.size()
  // rows, so an empty list gives zero rows.
  const cv::Mat host = src.download();
  cv::Mat out = cv::Mat::zeros(static_cast<int>(rows.size()), host.cols, host.type());
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i] >= 0) host.row(rows[i]).copyTo(out.row(static_cast<int>(i)));
  dst.upload(out);
}

// Running counts of matched keypoints over a window, for constant-time box counts.
class MatchCounts {
 public:
  // Counts every match whose query keypoint, rounded, lies in `window` (width, height > 0).
  MatchCounts(const cv::Rect& window, const std::vector<cv::KeyPoint>& keypoints,
              const std::vector<cv::DMatch>& matches)
      : stride_(static_cast<size_t>(window.width) + 1),
        sums_(stride_ * (static_cast<size_t>(window.height) + 1), 0) {
    // Every match's queryIdx goes through query_index before the window test, so an out-of-range
    // index throws here even for a point outside the window.
    for (const cv::DMatch& m : matches) {
      const cv::Point2f& pt = keypoints[query_index(m, keypoints.size())].pt;
      if (!box_contains(window, pt)) continue;
      // Inside the window, so both offsets are in [0, width) and [0, height).
      const auto col = static_cast<size_t>(round_coordinate(pt.x) - window.x);
      const auto row = static_cast<size_t>(round_coordinate(pt.y) - window.y);
      // Each count goes one row and one column past its point, leaving row 0 and column 0 at zero
      // for the sums below.
      ++sums_[(row + 1) * stride_ + col + 1];
    }
    // Turns counts into 2-D prefix sums: cell (r, c) becomes the number of points with row offset
    // < r and column offset < c.
    for (size_t r = 1; r * stride_ < sums_.size(); ++r)
      for (size_t c = 1; c < stride_; ++c)
        sums_[r * stride_ + c] +=
            sums_[(r - 1) * stride_ + c] + sums_[r * stride_ + c - 1] - sums_[(r - 1) * stride_ + c - 1];
  }

  // Matches in the w x h box whose top-left lies at (col, row) of the window; the box must
  // lie inside the window.
  int in_box(size_t col, size_t row, size_t w, size_t h) const {
    // Inclusion-exclusion over the prefix sums: a single point at offset (1, 1), stored at cell
    // (2, 2), gives in_box(0, 0, 2, 2) = 1 - 0 - 0 + 0 = 1.
    return at(row + h, col + w) - at(row, col + w) - at(row + h, col) + at(row, col);
  }

 private:
  int at(size_t row, size_t col) const { return sums_[row * stride_ + col]; }

  // One more than the window width, for the zero column.
  size_t stride_;
  std::vector<int> sums_;
};

}  // namespace

// Two nearest neighbours per query, then the ratio test; matches are appended to what `matches`
// already holds.
void match_descriptors_filter_gpu(const cv::Ptr<dev::HammingMatcher>& matcher, const dev::DeviceMat& query,
                                  const dev::DeviceMat& train, float ratio,
                                  std::vector<cv::DMatch>& matches) {
  CV_Assert(!matcher.empty());
  std::vector<std::vector<cv::DMatch>> knn;
  matcher->knn_match(query, train, knn, 2);
  append_ratio_matches(knn, ratio, matches);
}

// No ratio test: the nearest neighbour of each query is kept and appended.
void match_descriptors_raw_gpu(const cv::Ptr<dev::HammingMatcher>& matcher, const dev::DeviceMat& query,
                               const dev::DeviceMat& train, std::vector<cv::DMatch>& matches) {
  CV_Assert(!matcher.empty());
  std::vector<std::vector<cv::DMatch>> knn;
  matcher->knn_match(query, train, knn, 2);
  for (const auto& nn : knn)
    if (!nn.empty()) matches.push_back(nn[0]);
}

void match_descriptors_cpu(const cv::Ptr<cv::DescriptorMatcher>& matcher, const cv::Mat& query,
                           const cv::Mat& train, float ratio, std::vector<cv::DMatch>& matches) {
  CV_Assert(!matcher.empty());
  std::vector<std::vector<cv::DMatch>> knn;
  // An empty side skips matching, leaving knn empty and `matches` unchanged.
  if (!query.empty() && !train.empty()) matcher->knnMatch(query, train, knn, 2);
  append_ratio_matches(knn, ratio, matches);
}

void filter_matched_descriptors(const std::vector<cv::DMatch>& matches, const dev::DeviceMat& src,
                                dev::DeviceMat& dst) {
  std::vector<int> rows;
  rows.reserve(matches.size());
  // Row i of dst is the descriptor of match i's query, so a query matched twice repeats its row.
  for (const cv::DMatch& m : matches)
    rows.push_back(static_cast<int>(query_index(m, static_cast<size_t>(src.rows()))));
  gather_rows(src, rows, dst);
}

void filter_bbox_matched_descriptors(const std::vector<cv::KeyPoint>& keypoints,
                                     const std::vector<cv::DMatch>& matches, const cv::Rect& box,
                                     const dev::DeviceMat& src, dev::DeviceMat& dst,
                                     std::vector<cv::KeyPoint>& kept) {
  // A queryIdx must index both a keypoint and a descriptor row, or query_index throws.
  const size_t usable = std::min(keypoints.size(), static_cast<size_t>(src.rows()));
  // dst keeps one row per match, in match order, with a zero row for a keypoint outside the box,
  // while `kept` grows only by keypoints inside it.
  std::vector<int> rows(matches.size(), -1);
  for (size_t i = 0; i < matches.size(); ++i) {
    const size_t q = query_index(matches[i], usable);
    if (box_contains(box, keypoints[q].pt)) {
      kept.push_back(keypoints[q]);
      rows[i] = static_cast<int>(q);
    }
  }
  gather_rows(src, rows, dst);
}

void filter_bbox_descriptors(const std::vector<cv::KeyPoint>& keypoints, const cv::Rect& box,
                             const dev::DeviceMat& src, dev::DeviceMat& dst,
                             std::vector<cv::KeyPoint>& kept) {
  std::vector<int> rows;
  for (size_t i = 0; i < keypoints.size(); ++i) {
    if (!box_contains(box, keypoints[i].pt)) continue;
    // Only keypoints inside the box need a descriptor row; rows of dst follow the order in which
    // this call appends to `kept`.
    if (i >= static_cast<size_t>(src.rows()))
      CV_Error(cv::Error::StsOutOfRange, "fewer descriptor rows than keypoints");
    kept.push_back(keypoints[i]);
    rows.push_back(static_cast<int>(i));
  }
  gather_rows(src, rows, dst);
}

void filter_background_matches(const std::vector<cv::DMatch>& matches,
                               const std::vector<cv::DMatch>& background,
                               std::vector<cv::DMatch>& foreground) {
  // Pairs match i with background i; matches past the end of `background` are kept, and a tie in
  // distance drops the match.
  for (size_t i = 0; i < matches.size(); ++i)
    if (i >= background.size() || matches[i].distance < background[i].distance)
      foreground.push_back(matches[i]);
}

float calc_euclidean_dist(const cv::Point2f& p, const cv::Point2f& q) {
  // Differences and squares are taken in double and narrowed only at the end.
  const double dx = static_cast<double>(p.x) - q.x, dy = static_cast<double>(p.y) - q.y;
  return static_cast<float>(std::sqrt(dx * dx + dy * dy));
}

void calc_min_max_bbox_keypoints(const std::vector<cv::KeyPoint>& keypoints, cv::Rect& box) {
  // Any finite keypoint replaces these bounds; NaN or infinite coordinates are skipped.
  int64_t x0 = INT64_MAX, y0 = INT64_MAX, x1 = INT64_MIN, y1 = INT64_MIN;
  for (const cv::KeyPoint& k : keypoints) {
    if (!std::isfinite(k.pt.x) || !std::isfinite(k.pt.y)) continue;
    const int64_t x = trunc_clamped(k.pt.x), y = trunc_clamped(k.pt.y);
    x0 = std::min(x0, x);
    x1 = std::max(x1, x);
    y0 = std::min(y0, y);
    y1 = std::max(y1, y);
  }
  // x0 > x1 only when no finite keypoint was seen.
  if (x0 > x1) {  // no keypoint: an empty box, which overlaps nothing
    box = cv::Rect();
    return;
  }
  using halvern::detail::saturate_int;
  // Width and height are the spans between the extreme coordinates, so a single keypoint gives a
  // box of width and height 0.
  box = cv::Rect(static_cast<int>(x0), static_cast<int>(y0), saturate_int(x1 - x0), saturate_int(y1 - y0));
}

void calc_max_bbox_min_dist(const cv::Rect& window, const cv::Rect& box,
                            const std::vector<cv::KeyPoint>& keypoints,
                            const std::vector<cv::DMatch>& matches, cv::Rect& best, int& count, float& dist,
                            std::vector<cv::DMatch>& kept) {
  // These sentinels are what every early return leaves; any scanned placement beats a count of
  // INT_MIN.
  count = INT_MIN;
  dist = 2147483648.0f;
  if (window.width <= 0 || window.height <= 0 || box.width <= 0 || box.height <= 0) return;

  // The box's size, shrunk to fit the window (in float, as the box is a scaled template).
  int bw = box.width, bh = box.height;
  // Shrinks the side to one pixel under the window and scales the other side by the same ratio
  // less one: window 100 x 80 and box 200 x 50 give 99 x 24.
  if (bw >= window.width) {
    const float s = static_cast<float>(window.width) / static_cast<float>(bw);
    bw = window.width - 1;
    bh = static_cast<int>(std::trunc(static_cast<float>(bh) * s - 1.0f));
  }
  if (bh >= window.height) {
    const float s = static_cast<float>(window.height) / static_cast<float>(bh);
    bh = window.height - 1;
    bw = static_cast<int>(std::trunc(static_cast<float>(bw) * s - 1.0f));
  }
  // Shrinking a thin box can leave a side at 0 or below.
  if (bw <= 0 || bh <= 0) return;  // no box fits

  // Every centre (x, y) scanned keeps the box inside the window; see MatchCounts::in_box.
  const cv::Point half = center({0, 0, bw, bh});
  const cv::Point2f mid(center(window));
  // Centres run over [window.x + bw/2, window.x + width - bw/2): with x = 0, width 10 and bw 5,
  // the top-left offsets are 0 to 5, so offset + bw never passes 10.
  const int64_t x_begin = int64_t{window.x} + half.x;
  const int64_t x_end = int64_t{window.x} + window.width - half.x;
  const int64_t y_begin = int64_t{window.y} + half.y;
  const int64_t y_end = int64_t{window.y} + window.height - half.y;
  // Built once, so each placement below costs four table reads.
  const MatchCounts counts(window, keypoints, matches);

  int64_t best_x = 0, best_y = 0;
  for (int64_t x = x_begin; x < x_end; ++x) {
    for (int64_t y = y_begin; y < y_end; ++y) {
      const int n = counts.in_box(static_cast<size_t>(x - bw / 2 - window.x),
                                  static_cast<size_t>(y - bh / 2 - window.y), static_cast<size_t>(bw),
                                  static_cast<size_t>(bh));
      const float d = calc_euclidean_dist(mid, cv::Point2f(static_cast<float>(x), static_cast<float>(y)));
      // More matches win; equal counts go to the centre nearest the window's centre, and a full
      // tie keeps the earlier placement, smaller x first.
      if (n > count || (n == count && d < dist)) {
        count = n;
        dist = d;
        best_x = x;
        best_y = y;
      }
    }
  }
  // Still INT_MIN when a centre range was empty.
  if (count == INT_MIN) return;  // no placement scanned

  using halvern::detail::saturate_int;
  // Undoes the centre-to-top-left offset the scan used.
  best = cv::Rect(saturate_int(best_x - bw / 2), saturate_int(best_y - bh / 2), bw, bh);
  // `kept` is cleared here; the indexing needs no check because the MatchCounts constructor
  // already passed every queryIdx through query_index.
  kept.clear();
  for (const cv::DMatch& m : matches)
    if (box_contains(best, keypoints[static_cast<size_t>(m.queryIdx)].pt)) kept.push_back(m);
}
