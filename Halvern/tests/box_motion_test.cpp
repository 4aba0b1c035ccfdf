// The box filter: motion.py's numbers, and the camera-motion update.
#include <Halvern/box_motion.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include <opencv2/imgproc.hpp>

namespace {

using halvern::BoxMotion;

// `actual` within `rel` of `expected`, relative to its size (absolute below 1).
void expect_close(double actual, double expected, double rel, const char* what, int i) {
  // The tolerance is rel * max(1, |expected|). For expected 139.55 and rel 1e-9 it is about
  // 1.4e-7; for expected values below 1 it is rel itself, absolute.
  EXPECT_NEAR(actual, expected, rel * std::max(1.0, std::abs(expected))) << what << "[" << i << "]";
}

void expect_state(const BoxMotion& m, const std::vector<double>& expected, const char* what) {
  for (int i = 0; i < 8; ++i) expect_close(m.mean()[i], expected[i], 1e-9, what, i);
}

void expect_box(const cv::Rect2d& actual, const cv::Rect2d& expected, double tol) {
  EXPECT_NEAR(actual.x, expected.x, tol);
  EXPECT_NEAR(actual.y, expected.y, tol);
  EXPECT_NEAR(actual.width, expected.width, tol);
  EXPECT_NEAR(actual.height, expected.height, tol);
}

// Raw bytes are compared, so the identity warp must leave every double bit-for-bit unchanged, not
// merely close.
bool same_bits(const BoxMotion& a, const BoxMotion& b) {
  return std::memcmp(a.mean().val, b.mean().val, sizeof(a.mean().val)) == 0 &&
         std::memcmp(a.covariance().val, b.covariance().val, sizeof(a.covariance().val)) == 0;
}

// The sequence below run through halvern.track.motion.BoxMotion (Python, NumPy 1.24).
BoxMotion run_reference_sequence() {
  // The stored numbers hold only for this exact call order, including the two predicts without a
  // correct between them.
  BoxMotion m(cv::Rect2d(100.0, 50.0, 40.0, 120.0));
  m.predict();
  m.correct(cv::Rect2d(103.0, 52.0, 41.0, 118.0));
  m.predict();
  m.correct(cv::Rect2d(107.5, 55.25, 39.0, 121.0));
  m.predict();
  m.predict();
  m.correct(cv::Rect2d(115.0, 60.0, 44.0, 125.0));
  m.predict();
  return m;
}

TEST(BoxMotion, StartsAtTheBoxAtRest) {
  const BoxMotion m(cv::Rect2d(100.0, 50.0, 40.0, 120.0));
  // The state is centre x and y, aspect, height, then their four velocities. Here that is (100 +
  // 40/2, 50 + 120/2) = (120, 110), aspect 40/120 and height 120, with every velocity zero.
  expect_state(m, {120.0, 110.0, 40.0 / 120.0, 120.0, 0, 0, 0, 0}, "mean");
  expect_box(m.box(), cv::Rect2d(100.0, 50.0, 40.0, 120.0), 1e-12);
  // motion.py: std = (2/20 h, 2/20 h, 1e-2, 2/20 h, 10/160 h, 10/160 h, 1e-5, 10/160 h).
  const double p = 0.1 * 120.0, v = 10.0 / 160.0 * 120.0;
  // With h = 120, p = 12 and v = 7.5, so the variances are 144, 144, 1e-4, 144, 56.25, 56.25,
  // 1e-10, 56.25. All off-diagonal entries are zero.
  const double diag[8] = {p * p, p * p, 1e-4, p * p, v * v, v * v, 1e-10, v * v};
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j)
      expect_close(m.covariance()(i, j), i == j ? diag[i] : 0.0, 1e-12, "covariance", i * 8 + j);
}

TEST(BoxMotion, MatchesPythonOverPredictAndCorrect) {
  const BoxMotion m = run_reference_sequence();
  expect_state(m,
               {139.5518439086847, 124.69768392978028, 0.33415548220224645, 125.98795438621428,
                3.4390602843574687, 2.730969186532205, 1.5771422143966857e-09, 1.4166065992644354},
               "mean");
  // The velocity of the aspect ratio is tiny: compare it absolutely as well.
  EXPECT_NEAR(m.mean()[6], 1.5771422143966857e-09, 1e-15);
  const cv::Rect2d b = m.box();
  // The width is aspect * height, 0.33416 * 125.988 ≈ 42.100. Then x = 139.552 - 21.050 ≈ 118.502
  // and y = 124.698 - 62.994 ≈ 61.704.
  expect_box(b, cv::Rect2d(118.50206108388467, 61.70370673667314, 42.099565649600066, 125.98795438621428),
             1e-9);
  const double diag[8] = {101.94565346055697, 101.94565346055697, 0.0005649025745067201, 101.94565346055697,
                          14.255510745131884, 14.255510745131884, 5.999998970390852e-10, 14.255510745131884};
  for (int i = 0; i < 8; ++i) expect_close(m.covariance()(i, i), diag[i], 1e-9, "diag", i);
  // These pairs are each position with its own velocity, the covariance terms that predict builds
  // up.
  expect_close(m.covariance()(0, 4), 22.227794572360885, 1e-9, "cov(0,4)", 0);
  expect_close(m.covariance()(1, 5), 22.227794572360885, 1e-9, "cov(1,5)", 0);
  expect_close(m.covariance()(3, 7), 22.227794572360885, 1e-9, "cov(3,7)", 0);
}

TEST(BoxMotion, FloorsAZeroHeightAsPython) {
  BoxMotion m(cv::Rect2d(5.0, 6.0, 3.0, 0.0));
  // A zero height becomes 1e-6: the aspect is 3 / 1e-6 = 3e6 and the centre y is 6 + 1e-6 / 2.
  expect_state(m, {6.5, 6.0000005, 3000000.0, 1e-06, 0, 0, 0, 0}, "start");
  m.predict();
  m.correct(cv::Rect2d(5.5, 6.0, 3.0, 2.0));
  expect_state(m,
               {6.933884297520661, 6.867768661157025, 2941176.471164951, 1.7355373223140496,
                0.10330578512396697, 0.2066114669421489, -0.029411749711649515, 0.41322293388429765},
               "after");
}

TEST(BoxMotion, IdentityWarpChangesNothing) {
  BoxMotion m = run_reference_sequence();
  const BoxMotion before = m;
  m.apply_camera_motion(cv::Matx23d(1, 0, 0, 0, 1, 0));
  EXPECT_TRUE(same_bits(m, before));
}

TEST(BoxMotion, ShiftMovesTheBoxOnly) {
  BoxMotion m = run_reference_sequence();
  const BoxMotion before = m;
  m.apply_camera_motion(cv::Matx23d(1, 0, 12.5, 0, 1, -7.25));
  const cv::Rect2d b0 = before.box(), b1 = m.box();
  expect_box(b1, cv::Rect2d(b0.x + 12.5, b0.y - 7.25, b0.width, b0.height), 1e-12);
  // A pure translation leaves the aspect, the height, every velocity and the whole covariance
  // exactly as they were.
  for (int i = 2; i < 8; ++i) EXPECT_EQ(m.mean()[i], before.mean()[i]) << i;
  EXPECT_EQ(cv::norm(m.covariance() - before.covariance(), cv::NORM_INF), 0.0);
  // It goes on moving as before, from the shifted place.
  BoxMotion unmoved = before;
  // The velocities are unchanged, so after one predict the centres still differ by the shift.
  unmoved.predict();
  m.predict();
  EXPECT_NEAR(m.mean()[0] - unmoved.mean()[0], 12.5, 1e-12);
  EXPECT_NEAR(m.mean()[1] - unmoved.mean()[1], -7.25, 1e-12);
}

TEST(BoxMotion, ZoomAboutTheImageCentreScalesTheBoxAndItsCentre) {
  BoxMotion m = run_reference_sequence();
  const BoxMotion before = m;
  const cv::Point2d centre(320.0, 240.0);
  const double zoom = 1.1;
  // x' = zoom x + (1 - zoom) centre: the image centre stays put.
  m.apply_camera_motion(cv::Matx23d(zoom, 0, (1 - zoom) * centre.x, 0, zoom, (1 - zoom) * centre.y));
  const cv::Rect2d b0 = before.box(), b1 = m.box();
  expect_box(b1,
             cv::Rect2d(centre.x + zoom * (b0.x - centre.x), centre.y + zoom * (b0.y - centre.y),
                        zoom * b0.width, zoom * b0.height),
             1e-9);
  EXPECT_DOUBLE_EQ(m.mean()[2], before.mean()[2]);  // aspect kept
  // Velocities of lengths scale by the zoom. The aspect's velocity stays the same.
  for (int i : {4, 5, 7}) EXPECT_NEAR(m.mean()[i], zoom * before.mean()[i], 1e-12) << i;
  EXPECT_EQ(m.mean()[6], before.mean()[6]);
  // Every uncertainty of a length grows by zoom^2; the aspect's stays.
  const int length[] = {0, 1, 3, 4, 5, 7};
  for (int i : length)
    for (int j : length) EXPECT_NEAR(m.covariance()(i, j), zoom * zoom * before.covariance()(i, j), 1e-9);
  EXPECT_EQ(m.covariance()(2, 2), before.covariance()(2, 2));
  EXPECT_EQ(m.covariance()(6, 6), before.covariance()(6, 6));
}

TEST(BoxMotion, RollTurnsPositionVelocityAndCovariance) {
  BoxMotion m = run_reference_sequence();
  const BoxMotion before = m;
  // 90 degrees about (320, 240), scale 1.1, as cv::getRotationMatrix2D gives it.
  const cv::Mat w = cv::getRotationMatrix2D(cv::Point2f(320.f, 240.f), 90.0, 1.1);
  // getRotationMatrix2D returns a 2x3 CV_64F matrix, read here element by element into a Matx23d.
  const cv::Matx23d warp(w.ptr<double>());
  m.apply_camera_motion(warp);
  const cv::Vec3d centre(before.mean()[0], before.mean()[1], 1.0);
  const cv::Vec2d mapped = warp * centre;
  EXPECT_NEAR(m.mean()[0], mapped[0], 1e-9);
  EXPECT_NEAR(m.mean()[1], mapped[1], 1e-9);
  const cv::Matx22d a(warp(0, 0), warp(0, 1), warp(1, 0), warp(1, 1));
  // Velocities turn by the linear part only; the translation must not touch them.
  const cv::Vec2d v = a * cv::Vec2d(before.mean()[4], before.mean()[5]);
  EXPECT_NEAR(m.mean()[4], v[0], 1e-12);
  EXPECT_NEAR(m.mean()[5], v[1], 1e-12);
  EXPECT_NEAR(m.mean()[3], 1.1 * before.mean()[3], 1e-9);
  EXPECT_NEAR(m.mean()[7], 1.1 * before.mean()[7], 1e-12);
  // The covariance against T C T^t built independently with cv::Mat, and still symmetric.
  cv::Mat1d t = cv::Mat1d::zeros(8, 8);
  cv::Mat(a).copyTo(t(cv::Rect(0, 0, 2, 2)));
  cv::Mat(a).copyTo(t(cv::Rect(4, 4, 2, 2)));
  t(2, 2) = t(6, 6) = 1.0;
  t(3, 3) = t(7, 7) = 1.1;
  const cv::Mat1d expected = t * cv::Mat1d(cv::Mat(before.covariance())) * t.t();
  EXPECT_LT(cv::norm(cv::Mat(m.covariance()), expected, cv::NORM_INF), 1e-9);
  EXPECT_LT(cv::norm(cv::Mat(m.covariance()), cv::Mat(m.covariance().t()), cv::NORM_INF), 1e-9);
  // Moving on: the next prediction follows the turned velocity.
  const double cx = m.mean()[0], cy = m.mean()[1];
  // One predict moves the centre by one step of the turned velocity.
  m.predict();
  EXPECT_NEAR(m.mean()[0] - cx, v[0], 1e-12);
  EXPECT_NEAR(m.mean()[1] - cy, v[1], 1e-12);
}

}  // namespace
