// The constant-velocity box filter of motion.py. See Halvern/box_motion.h.
#include <Halvern/box_motion.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace halvern {
namespace {

using Vec4 = cv::Vec<double, 4>;

// (cx, cy, w / h, h) of a box, its height floored at kLeastHeight first (as motion.py).
Vec4 measurement(const cv::Rect2d& box) {
  const double h = std::max(box.height, BoxMotion::kLeastHeight);
  return Vec4(box.x + box.width / 2, box.y + h / 2, box.width / h, h);
}

template <int n>
cv::Matx<double, n, n> diagonal_of_squares(const cv::Vec<double, n>& std) {
  cv::Matx<double, n, n> out = cv::Matx<double, n, n>::zeros();
  for (int i = 0; i < n; ++i) out(i, i) = std[i] * std[i];
  return out;
}

// x' = F x: each of the four measured values moves by its velocity in one frame.
const cv::Matx<double, 8, 8>& transition() {
  static const cv::Matx<double, 8, 8> f = [] {
    cv::Matx<double, 8, 8> m = cv::Matx<double, 8, 8>::eye();
    for (int i = 0; i < 4; ++i) m(i, i + 4) = 1.0;
    return m;
  }();
  return f;
}

// X with s X = rhs, by LU with partial pivoting (as numpy.linalg.solve, LAPACK gesv). Not
// cv::Matx::solve: its LU gives up below an absolute pivot of 100 DBL_EPSILON, which the
// projected covariance of a box a millionth of a pixel high (motion.py's floor) falls under.
cv::Matx<double, 4, 8> solve(cv::Matx44d s, cv::Matx<double, 4, 8> rhs) {
  for (int k = 0; k < 4; ++k) {
    int pivot = k;
    for (int i = k + 1; i < 4; ++i)
      if (std::abs(s(i, k)) > std::abs(s(pivot, k))) pivot = i;
    if (pivot != k) {
      for (int j = 0; j < 4; ++j) std::swap(s(k, j), s(pivot, j));
      for (int j = 0; j < 8; ++j) std::swap(rhs(k, j), rhs(pivot, j));
    }
    for (int i = k + 1; i < 4; ++i) {
      const double factor = s(i, k) / s(k, k);
      for (int j = k + 1; j < 4; ++j) s(i, j) -= factor * s(k, j);
      for (int j = 0; j < 8; ++j) rhs(i, j) -= factor * rhs(k, j);
    }
  }
  for (int k = 3; k >= 0; --k)
    for (int j = 0; j < 8; ++j) {
      double v = rhs(k, j);
      for (int i = k + 1; i < 4; ++i) v -= s(k, i) * rhs(i, j);
      rhs(k, j) = v / s(k, k);
    }
  return rhs;
}

}  // namespace

BoxMotion::BoxMotion(const cv::Rect2d& box, double measured_aspect_std)
    : measured_aspect_std_(measured_aspect_std) {
  const Vec4 z = measurement(box);
  const double h = z[3];
  mean_ = State(z[0], z[1], z[2], z[3], 0.0, 0.0, 0.0, 0.0);
  const State std(2 * kPositionShare * h, 2 * kPositionShare * h, kAspectStd, 2 * kPositionShare * h,
                  10 * kVelocityShare * h, 10 * kVelocityShare * h, kAspectVelocityStd,
                  10 * kVelocityShare * h);
  covariance_ = diagonal_of_squares(std);
}

void BoxMotion::predict() {
  const double h = mean_[3];
  const State std(kPositionShare * h, kPositionShare * h, kAspectStd, kPositionShare * h, kVelocityShare * h,
                  kVelocityShare * h, kAspectVelocityStd, kVelocityShare * h);
  const Covariance& f = transition();
  mean_ = f * mean_;
  covariance_ = f * covariance_ * f.t() + diagonal_of_squares(std);
}

void BoxMotion::correct(const cv::Rect2d& box) {
  const double h = mean_[3];
  const Vec4 std(kPositionShare * h, kPositionShare * h, measured_aspect_std_, kPositionShare * h);
  // H = [I 0]: H C is C's first four rows, H C H^t its top-left block.
  const cv::Matx<double, 4, 8> hc = covariance_.get_minor<4, 8>(0, 0);
  const cv::Matx44d projected = covariance_.get_minor<4, 4>(0, 0) + diagonal_of_squares(std);
  const cv::Matx<double, 8, 4> gain = solve(projected, hc).t();
  const Vec4 innovation = measurement(box) - Vec4(mean_[0], mean_[1], mean_[2], mean_[3]);
  mean_ = mean_ + gain * innovation;
  covariance_ = covariance_ - gain * projected * gain.t();
}

void BoxMotion::apply_camera_motion(const cv::Matx23d& warp) {
  const double a = warp(0, 0), b = warp(0, 1), c = warp(1, 0), d = warp(1, 1);
  const double tx = warp(0, 2), ty = warp(1, 2);
  const bool no_turn_or_scale = a == 1.0 && b == 0.0 && c == 0.0 && d == 1.0;
  if (no_turn_or_scale) {
    if (tx == 0.0 && ty == 0.0) return;  // the identity: nothing moves
    // A pure shift: the centre moves; velocities, sizes and the covariance do not change.
    mean_[0] += tx;
    mean_[1] += ty;
    return;
  }
  const double s = std::sqrt(std::abs(a * d - b * c));
  const double cx = mean_[0], cy = mean_[1], vx = mean_[4], vy = mean_[5];
  mean_[0] = a * cx + b * cy + tx;
  mean_[1] = c * cx + d * cy + ty;
  mean_[3] *= s;
  mean_[4] = a * vx + b * vy;
  mean_[5] = c * vx + d * vy;
  mean_[7] *= s;

  // T acts on (cx, cy) and (vcx, vcy) by A, on h and vh by s, on a and va not at all.
  Covariance t = Covariance::zeros();
  for (int k : {0, 4}) {
    t(k, k) = a;
    t(k, k + 1) = b;
    t(k + 1, k) = c;
    t(k + 1, k + 1) = d;
  }
  t(2, 2) = t(6, 6) = 1.0;
  t(3, 3) = t(7, 7) = s;
  covariance_ = t * covariance_ * t.t();
}

cv::Rect2d BoxMotion::box() const {
  const double cx = mean_[0], cy = mean_[1], a = mean_[2], h = mean_[3];
  const double w = a * h;
  return cv::Rect2d(cx - w / 2, cy - h / 2, w, h);
}

}  // namespace halvern
