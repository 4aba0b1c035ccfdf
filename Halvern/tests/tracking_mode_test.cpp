// The opt-in tracking mode: coasting on the prediction, the coasting limit, re-seeding from a
// detection and the margin rule for boxes leaving the frame, each on a small scene where the
// designed behaviour fails; and the designed behaviour left as it was by their defaults.
#include <vector>

#include <gtest/gtest.h>

#include <Halvern/controller.h>
#include <Halvern/helper.h>

#include "scene.h"

using halvern_test::detection;
using halvern_test::frame_data;
using halvern_test::Scene;
using Tracker::TrackObject;

namespace {

class TrackingMode : public halvern_test::BuiltInSettingsTest {
 protected:
  void seed(const cv::Point& at) {
    cv::Mat pixels = scene.render({at});
    controller.init(frame_data(pixels), {detection(3, scene.box_of(0, at), scene.size)});
  }

  // One frame showing object 0 at `at` (and object 1 at `other`, if given); detected at
  // `detected` when that is not empty. Returns the track's record.
  TrackObject step(const cv::Point& at, const cv::Rect& detected, const std::vector<cv::Point>& others = {}) {
    std::vector<cv::Point> shown = {at};
    shown.insert(shown.end(), others.begin(), others.end());
    cv::Mat pixels = scene.render(shown);
    std::vector<TrackObject> objects;
    if (!detected.empty()) objects.push_back(detection(3, detected, scene.size));
    const size_t given = objects.size();
    controller.update(frame_data(pixels), objects);
    return objects.at(given);
  }

  Scene scene{2};
  Controller controller{30};
};

float overlap(const cv::Rect& a, const cv::Rect& b) { return calculate_iou(a, b); }

// An object walks right at 4 px a frame; its detections stop for five frames. Coasting on the
// prediction keeps the box on it; correcting the filters with the track's own box (the
// designed behaviour) stalls the box behind it.
TEST_F(TrackingMode, CoastingKeepsTheVelocity) {
  for (const bool coast : {false, true}) {
    SCOPED_TRACE(coast ? "coasting on the prediction" : "designed");
    Tracker::Config c;
    c.coast_on_prediction = coast;
    set_config(c);
    seed({40, 80});
    int x = 40;
    for (int f = 1; f <= 15; ++f) {
      x += 4;
      step({x, 80}, scene.box_of(0, {x, 80}));
    }
    float worst = 1.0f;
    for (int f = 1; f <= 5; ++f) {
      x += 4;
      const TrackObject t = step({x, 80}, {});
      ASSERT_EQ(t.status, Tracker::STATUS_TRACKING);
      worst = std::min(worst, overlap(t.rect, scene.box_of(0, {x, 80})));
    }
    if (coast)
      EXPECT_GT(worst, 0.8f);
    else
      EXPECT_LT(worst, 0.6f);
  }
}

// A false detection that lasts two frames: past the coasting limit the track stops being
// reported as tracking, and the search does not bring it back on the empty background.
TEST_F(TrackingMode, ShortFalseDetectionEndsAtTheCoastingLimit) {
  Tracker::Config c;
  c.coast_on_prediction = true;
  c.max_coast_frames = 3;
  set_config(c);
  const cv::Point nowhere(-500, -500);  // the object is not in the picture: only background
  const cv::Rect on_background(200, 100, 48, 64);
  cv::Mat pixels = scene.render({nowhere});
  controller.init(frame_data(pixels), {detection(3, on_background, scene.size)});
  EXPECT_EQ(step(nowhere, on_background).status, Tracker::STATUS_TRACKING);
  for (int f = 1; f <= 3; ++f) EXPECT_EQ(step(nowhere, {}).status, Tracker::STATUS_TRACKING) << f;
  for (int f = 4; f <= 20; ++f) EXPECT_NE(step(nowhere, {}).status, Tracker::STATUS_TRACKING) << f;
}

// The detector's box moves on to another object: the check fails and the track is searched
// for. As designed it never takes another detection; re-seeding takes the next one.
TEST_F(TrackingMode, SearchedForTrackTakesItsNextDetection) {
  scene.objects[1] = halvern_test::textured_image(48, 64, 101, {16});  // shares no features
  for (const bool reseed : {false, true}) {
    SCOPED_TRACE(reseed ? "re-seeding" : "designed");
    Tracker::Config c;
    c.reseed_from_detection = reseed;
    set_config(c);
    seed({60, 60});
    const cv::Rect other = scene.box_of(1, {200, 120});
    for (int f = 1; f <= 20; ++f) {
      const cv::Rect box = f >= 11 ? other : scene.box_of(0, {60, 60});
      const TrackObject t = step({60, 60}, box, {{200, 120}});
      SCOPED_TRACE(f);
      if (f <= 10) {
        EXPECT_EQ(t.status, Tracker::STATUS_TRACKING);
      } else if (f == 11) {
        EXPECT_NE(t.rect, other);  // the failing detection is not taken
      } else if (reseed) {
        EXPECT_EQ(t.status, Tracker::STATUS_TRACKING);
        EXPECT_LE(std::abs(t.rect.x - other.x) + std::abs(t.rect.y - other.y), 2);
        EXPECT_EQ(t.age, f);  // every detection from frame 12 on accepted
      } else {
        EXPECT_EQ(t.age, 11);  // nothing accepted after the failed check
      }
    }
  }
}

// The margin rule (without the search, which would find the object again at once): a box
// standing in the bottom margin is lost as designed, kept when only boxes leaving the frame
// count; a coasting box that moves out across the border is lost.
TEST_F(TrackingMode, MarginRuleOnlyForBoxesLeavingTheFrame) {
  for (const bool leaving_only : {false, true}) {
    SCOPED_TRACE(leaving_only ? "leaving only" : "designed");
    Tracker::Config c;
    c.recover_track = false;
    c.margin_when_leaving = leaving_only;
    set_config(c);
    const cv::Point low(140, 170);  // bottom edge at 234 of 240: inside the bottom margin
    seed(low);
    int tracked = 0;
    for (int f = 1; f <= 15; ++f)
      tracked += step(low, scene.box_of(0, low)).status == Tracker::STATUS_TRACKING;
    EXPECT_EQ(tracked, leaving_only ? 15 : 5);  // lost once age passes stab_period
  }

  Tracker::Config c;
  c.recover_track = false;
  c.margin_when_leaving = true;
  c.coast_on_prediction = true;
  set_config(c);
  seed({200, 80});
  int x = 200;
  for (int f = 1; f <= 12; ++f) {
    x += 6;
    step({x, 80}, scene.box_of(0, {x, 80}));
  }
  int frames_out = 0;  // frames coasted until the box is lost
  while (step({x += 6, 80}, {}).status == Tracker::STATUS_TRACKING && frames_out < 30) ++frames_out;
  EXPECT_LT(frames_out, 10);
}

}  // namespace
