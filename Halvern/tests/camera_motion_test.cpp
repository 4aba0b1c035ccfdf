// The camera-motion estimate on synthetic camera moves of a textured scene, and its edge cases.
#include <Halvern/camera_motion.h>

#include <cmath>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "textures.h"

namespace {

using halvern::CameraMotionEstimator;

// The result the tests expect whenever no motion is measured: the first frame, a new frame size, a
// reset, flat or noise-only frames, and frames too small for corners.
const cv::Matx23d kIdentity(1, 0, 0, 0, 1, 0);

// Rotation by `degrees` and zoom by `scale` about the frame's centre, then a shift.
cv::Matx23d camera_move(cv::Size frame, double degrees, double scale, cv::Point2d shift) {
  // The centre is taken at (w-1)/2 so that it sits on the pixel grid of the corner coordinates
  // used below; for 640x480 it is (319.5, 239.5), which rotation and zoom leave fixed.
  const cv::Point2f centre((frame.width - 1) / 2.0f, (frame.height - 1) / 2.0f);
  cv::Matx23d warp = cv::getRotationMatrix2D(centre, degrees, scale);
  // The shift is added after rotation and zoom, so the centre lands exactly on centre + shift;
  // with 0 degrees and scale 1 the warp is the identity plus the shift.
  warp(0, 2) += shift.x;
  warp(1, 2) += shift.y;
  return warp;
}

// Lifts a 2x3 affine warp to 3x3 with bottom row (0, 0, 1), so that warps compose by plain matrix
// products.
cv::Matx33d homogeneous(const cv::Matx23d& warp) {
  return {warp(0, 0), warp(0, 1), warp(0, 2), warp(1, 0), warp(1, 1), warp(1, 2), 0, 0, 1};
}

// The largest distance between where two warps send a frame's corners.
double corner_error(const cv::Matx23d& estimate, const cv::Matx23d& truth, cv::Size frame) {
  // The difference of two affine maps is itself affine, so its largest distance over the frame
  // rectangle falls on one of the four corners; a bound here therefore holds for every pixel.
  double worst = 0;
  const double w = frame.width - 1, h = frame.height - 1;
  for (const cv::Vec3d& p : {cv::Vec3d(0, 0, 1), cv::Vec3d(w, 0, 1), cv::Vec3d(0, h, 1), cv::Vec3d(w, h, 1)})
    worst = std::max(worst, cv::norm(estimate * p - truth * p));
  return worst;
}

// A textured scene larger than the frame, so that no edge shows in a view of it; with `object`,
// a patch of another texture that moves on its own in it, as a person would.
class Scene {
 public:
  // The scene is 1.5 times the frame, and the first view is shifted by a quarter frame. For
  // 640x480 the scene is 960x720, and the first view shows scene columns 160 to 799, which leaves
  // a 160 px textured margin on each side for the camera moves.
  Scene(cv::Size frame, bool object)
      : frame_(frame),
        scene_(halvern_test::textured_image(frame.width * 3 / 2, frame.height * 3 / 2, 7)),
        first_view_(1, 0, -frame.width / 4.0, 0, 1, -frame.height / 4.0, 0, 0, 1) {
    // The patch uses another seed, so it shares no texture with the background; for VGA it is
    // 106x160 px.
    if (object) patch_ = halvern_test::textured_image(frame.width / 6, frame.height / 3, 11);
  }

  // The view after the camera `motion` from the first view (its pixels -> this view's pixels),
  // the object moved `steps` times by 8 px right and 5 px down in the scene.
  cv::Mat view(const cv::Matx23d& motion, int steps) const {
    // The scene is cloned so that painting the patch never alters scene_; this keeps view() const
    // and each view repeatable.
    cv::Mat content = scene_.clone();
    if (!patch_.empty()) {
      // The patch starts at the frame's centre coordinates in scene pixels, (320, 240) for VGA,
      // which the first view shows at (160, 120). Even at step 12 it ends at x = 320 + 96 + 106 =
      // 522, still inside the 960 px scene.
      const cv::Point at(frame_.width / 2 + 8 * steps, frame_.height / 2 + 5 * steps);
      patch_.copyTo(content(cv::Rect(at, patch_.size())));
    }
    // Scene pixels first go to the first view, then through `motion`, so the motion is expressed
    // in view pixels, the same frame the estimate is compared in.
    const cv::Matx33d to_view = homogeneous(motion) * first_view_;
    cv::Mat out;
    // Matx23d(to_view.val) keeps the first six row-major values, which are the top two rows.
    // BORDER_REFLECT fills any pixel beyond the scene with mirrored texture instead of a flat
    // colour, so no hard edge appears.
    cv::warpAffine(content, out, cv::Matx23d(to_view.val), frame_, cv::INTER_LINEAR, cv::BORDER_REFLECT);
    return out;
  }

 private:
  cv::Size frame_;
  cv::Mat scene_, patch_;
  cv::Matx33d first_view_;  // scene pixels -> first view pixels
};

struct ViewPair {
  cv::Mat previous, current;
};

// Two views of a scene: the previous one, and the current one after the camera `motion`.
ViewPair scene_views(cv::Size frame, const cv::Matx23d& motion, bool object = false) {
  const Scene scene(frame, object);
  // The previous view has the object at step 0 and the current view at step 1. With `object`, the
  // patch therefore moves 8 px right and 5 px down in the scene, against the camera's move, and
  // the estimate has to disregard it.
  return {scene.view(kIdentity, 0), scene.view(motion, 1)};
}

// The first call only primes the estimator; the second returns the motion from the previous frame
// to the current one. Swapping the two calls would measure the inverse move.
cv::Matx23d estimate_pair(CameraMotionEstimator& estimator, const ViewPair& views) {
  estimator.estimate(views.previous);
  return estimator.estimate(views.current);
}

struct MoveCase {
  std::string name;
  cv::Size frame;
  double degrees, scale;
  cv::Point2d shift;
  bool object;
};

class CameraMoves : public ::testing::TestWithParam<MoveCase> {};

TEST_P(CameraMoves, AreRecoveredWithinHalfAPixelAtTheCorners) {
  const MoveCase& c = GetParam();
  const cv::Matx23d truth = camera_move(c.frame, c.degrees, c.scale, c.shift);
  CameraMotionEstimator estimator;
  const cv::Matx23d estimate = estimate_pair(estimator, scene_views(c.frame, truth, c.object));
  // The estimate is printed on failure so that a wrong term of the warp can be seen.
  EXPECT_LT(corner_error(estimate, truth, c.frame), 0.5) << "estimate " << cv::Mat(estimate);
}

// Each name becomes the test's name through the lambda below. The 320x240 and 1280x720 cases try
// frame sizes other than VGA.
const cv::Size kVga(640, 480);
INSTANTIATE_TEST_SUITE_P(
    Synthetic, CameraMoves,
    ::testing::Values(MoveCase{"static", kVga, 0, 1, {0, 0}, false},
                      MoveCase{"shift", kVga, 0, 1, {12.5, -7.25}, false},
                      MoveCase{"zoom_in", kVga, 0, 1.04, {0, 0}, false},
                      MoveCase{"zoom_out", kVga, 0, 0.96, {0, 0}, false},
                      MoveCase{"roll", kVga, 1.5, 1, {0, 0}, false},
                      MoveCase{"pan_zoom_roll", kVga, -1, 1.02, {-6, 3.5}, false},
                      MoveCase{"shift_past_a_moving_object", kVga, 0, 1, {-5, 2}, true},
                      MoveCase{"static_past_a_moving_object", kVga, 0, 1, {0, 0}, true},
                      MoveCase{"shift_not_downscaled", cv::Size(320, 240), 0, 1, {3.5, 2}, false},
                      MoveCase{"zoom_roll_downscaled_4x", cv::Size(1280, 720), 0.8, 1.03, {9, -4}, false}),
    [](const ::testing::TestParamInfo<MoveCase>& info) { return info.param.name; });

TEST(CameraMotion, ASteadyMovePastAMovingObjectIsFollowedFrameAfterFrame) {
  // Corners followed from frame to frame, and detected again as they leave the view.
  const Scene scene(kVga, true);
  // A constant per-frame move of 0.3 degrees, zoom 1.005 and shift (5, -2). Each estimate is
  // checked against this single step rather than the accumulated motion, so the estimator has to
  // report motion from frame to frame.
  const cv::Matx23d step = camera_move(kVga, 0.3, 1.005, {5, -2});
  cv::Matx33d motion = cv::Matx33d::eye();
  CameraMotionEstimator estimator;
  estimator.estimate(scene.view(kIdentity, 0));
  for (int frame = 1; frame <= 12; ++frame) {
    // Left-multiplying applies the new step after the earlier ones, so after frame n the motion is
    // step to the power n.
    motion = homogeneous(step) * motion;
    const cv::Matx23d estimate = estimator.estimate(scene.view(cv::Matx23d(motion.val), frame));
    EXPECT_LT(corner_error(estimate, step, kVga), 0.5) << "frame " << frame << ": " << cv::Mat(estimate);
  }
}

TEST(CameraMotion, GreyAndBgraFramesGiveTheSameEstimateAsBgr) {
  const cv::Matx23d truth = camera_move(kVga, 0.5, 1.01, {4, -3});
  const ViewPair bgr = scene_views(kVga, truth);
  CameraMotionEstimator estimator;
  const cv::Matx23d from_bgr = estimate_pair(estimator, bgr);
  for (const auto code : {cv::COLOR_BGR2GRAY, cv::COLOR_BGR2BGRA}) {
    ViewPair converted;
    cv::cvtColor(bgr.previous, converted.previous, code);
    cv::cvtColor(bgr.current, converted.current, code);
    CameraMotionEstimator other;
    // The check uses exact equality, so grey and BGRA input must reach the same bits as BGR input.
    EXPECT_EQ(estimate_pair(other, converted), from_bgr) << "conversion " << code;
  }
}

TEST(CameraMotion, FirstFrameAndSizeChangeGiveTheIdentityThenEstimationResumes) {
  const cv::Matx23d truth = camera_move(kVga, 0, 1, {6, 4});
  const ViewPair large = scene_views(kVga, truth);
  const cv::Size small_size(400, 300);
  const cv::Matx23d small_truth = camera_move(small_size, 0, 1, {-3, 5});
  const ViewPair small = scene_views(small_size, small_truth);

  CameraMotionEstimator estimator;
  EXPECT_EQ(estimator.estimate(large.previous), kIdentity) << "first frame";
  EXPECT_LT(corner_error(estimator.estimate(large.current), truth, kVga), 0.5);
  // A change to 400x300 gives the identity again, and this frame becomes the reference for the
  // next estimate.
  EXPECT_EQ(estimator.estimate(small.previous), kIdentity) << "new size";
  EXPECT_LT(corner_error(estimator.estimate(small.current), small_truth, small_size), 0.5) << "after restart";
  // After reset() the next frame is treated as a first frame, even though it has the same size as
  // the one before.
  estimator.reset();
  EXPECT_EQ(estimator.estimate(small.current), kIdentity) << "after reset";
}

TEST(CameraMotion, FlatAndNoiseOnlyFramesGiveTheIdentity) {
  const ViewPair textured = scene_views(kVga, camera_move(kVga, 0, 1, {6, 4}));
  const cv::Mat flat(kVga, CV_8UC3, cv::Scalar(90, 120, 140));
  const auto faint = [&flat] {  // nearly flat: a little sensor noise and nothing else
    cv::Mat noise(flat.size(), CV_8UC3);
    // Noise with mean 3 and standard deviation 1.5 is added; 8-bit addition saturates, so the
    // frame stays nearly flat.
    cv::randn(noise, cv::Scalar::all(3), cv::Scalar::all(1.5));
    return cv::Mat(flat + noise);
  };
  struct Sequence {
    const char* name;
    cv::Mat previous, current;
  };
  for (const Sequence& s :
       {Sequence{"flat to flat", flat, flat}, Sequence{"textured to flat", textured.previous, flat},
        Sequence{"flat to textured", flat, textured.current}, Sequence{"noise to noise", faint(), faint()}}) {
    CameraMotionEstimator estimator;
    estimator.estimate(s.previous);
    EXPECT_EQ(estimator.estimate(s.current), kIdentity) << s.name;
  }
}

TEST(CameraMotion, FramesTooSmallForCornersGiveTheIdentity) {
  // The sizes are tiny frames and one- or two-pixel strips. Both the first and the second call
  // must return the identity.
  for (const cv::Size size : {cv::Size(1, 1), cv::Size(9, 9), cv::Size(1000, 2), cv::Size(2, 1000)}) {
    const cv::Mat frame = halvern_test::textured_image(size.width, size.height, 3, {1});
    CameraMotionEstimator estimator;
    EXPECT_EQ(estimator.estimate(frame), kIdentity) << size;
    EXPECT_EQ(estimator.estimate(frame), kIdentity) << size;
  }
}

TEST(CameraMotion, BadFramesAndSettingsAreRefused) {
  const ViewPair views = scene_views(kVga, camera_move(kVga, 0, 1, {6, 4}));
  CameraMotionEstimator estimator;
  estimator.estimate(views.previous);
  // The refused frames are an empty Mat, a float frame and a two-channel frame.
  for (const cv::Mat& bad : {cv::Mat(), cv::Mat(kVga, CV_32FC3, cv::Scalar::all(0)), cv::Mat(kVga, CV_8UC2)})
    EXPECT_THROW(estimator.estimate(bad), std::invalid_argument);
  // A refused frame leaves the previous one in place.
  EXPECT_LT(corner_error(estimator.estimate(views.current), camera_move(kVga, 0, 1, {6, 4}), kVga), 0.5);

  halvern::CameraMotionSettings bad;
  bad.min_scale = 1.5;
  EXPECT_THROW(CameraMotionEstimator{bad}, std::invalid_argument);
  // `bad = {}` restores the defaults, so the second check refuses work_width alone.
  bad = {};
  bad.work_width = 0;
  EXPECT_THROW(CameraMotionEstimator{bad}, std::invalid_argument);
}

TEST(CameraMotionInfo, OffsetIsTheCameraMoveSoThatLastCentreMinusOffsetFollowsTheContent) {
  const cv::Point2f at(200, 100);
  struct InfoCase {
    const char* name;
    cv::Matx23d warp;
    int mode;
    float scale;
    cv::Point2f offset;
  };
  // A camera panning right and up moves the image left and down: offset (+5, -3).
  const InfoCase cases[] = {
      {"identity", kIdentity, 0, 1.0f, {0, 0}},
      {"pure shift", cv::Matx23d(1, 0, -5, 0, 1, 3), 1, 1.0f, {5, -3}},
      {"zoom 1.1 about (100, 100)", cv::Matx23d(1.1, 0, -10, 0, 1.1, -10), 1, 1.1f, {-10, 0}},
  };
  for (const InfoCase& c : cases) {
    const CameraMotionInfo info = halvern::camera_motion_info(c.warp, at);
    EXPECT_EQ(info.mode, c.mode) << c.name;
    EXPECT_NEAR(info.scale, c.scale, 1e-6) << c.name;
    EXPECT_NEAR(info.offset.x, c.offset.x, 1e-4) << c.name;
    EXPECT_NEAR(info.offset.y, c.offset.y, 1e-4) << c.name;
    // The offset has to equal `at` minus the warped `at`, so `at` minus the offset is where the
    // content from `at` now stands.
    const cv::Vec2d content_now = c.warp * cv::Vec3d(at.x, at.y, 1);
    EXPECT_NEAR(at.x - info.offset.x, content_now[0], 1e-4) << c.name;
    EXPECT_NEAR(at.y - info.offset.y, content_now[1], 1e-4) << c.name;
  }
}

}  // namespace
