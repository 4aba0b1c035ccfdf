// The detection tracker: the states an object goes through, trackers side by side, and a
// shaking camera.
#include <Halvern/object_tracker.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "score_thresholds.h"
#include "textures.h"

namespace {

using halvern::DetectedBox;
using halvern::ObjectReport;
using halvern::ObjectTracker;

const cv::Rect2d kBox(100, 100, 40, 90);

DetectedBox at(const cv::Rect2d& box, double score = 0.9) { return {box, score, 0}; }

// One frame's boxes: kBox scored `score` where `score` > 0, nothing where it is 0.
std::vector<DetectedBox> frame_of(double score) {
  if (score <= 0) return {};
  return {at(kBox, score)};
}

struct Transition {
  std::string name;
  std::vector<double> scores;  // kBox's score in each frame after the warm-up; 0: not detected
  int32_t id;                  // the object's id after the last frame (0: tentative), -1: gone
  int32_t status;              // and its status
};

// Three frames without boxes first, so that no object is confirmed for want of history.
const std::vector<Transition> kTransitions = {
    {"born tentative", {0.9}, 0, 0},
    {"confirmed after three frames in a row", {0.9, 0.9, 0.9}, 1, Tracker::STATUS_TRACKING},
    {"a tentative object that misses a frame ends", {0.9, 0.9, 0}, -1, 0},
    {"a confirmed object missed is kept, missed", {0.9, 0.9, 0.9, 0}, 1, Tracker::STATUS_SEARCHING},
    {"found again, tracking under its id", {0.9, 0.9, 0.9, 0, 0, 0.9}, 1, Tracker::STATUS_TRACKING},
    {"a weak box keeps an object seen last frame", {0.9, 0.9, 0.9, 0.2}, 1, Tracker::STATUS_TRACKING},
    {"a weak box does not revive a missed object", {0.9, 0.9, 0.9, 0, 0.2}, 1, Tracker::STATUS_SEARCHING},
    {"a weak box starts nothing", {0.2, 0.2, 0.2}, -1, 0},
    {"under the birth score, nothing starts", {0.55, 0.55, 0.55}, -1, 0},
    {"missed past max_lost, it ends", {0.9, 0.9, 0.9, 0, 0, 0, 0}, -1, 0},
    {"boxes under min_score are not used", {0.9, 0.9, 0.9, 0.05}, 1, Tracker::STATUS_SEARCHING},
};

TEST(ObjectTracker, TransitionsOfAnObject) {
  Tracker::Config settings;  // min_score 0.1, high_score 0.5, birth 0.6, min_hits 3
  settings.max_lost = 2;
  for (const Transition& t : kTransitions) {
    ObjectTracker tracker(settings);
    for (int warm_up = 0; warm_up < settings.min_hits; ++warm_up) tracker.update(cv::Mat(), {});
    std::vector<ObjectReport> last;
    for (double score : t.scores) last = tracker.update(cv::Mat(), frame_of(score));
    if (t.id < 0) {
      EXPECT_TRUE(last.empty()) << t.name;
      continue;
    }
    ASSERT_EQ(last.size(), 1u) << t.name;
    EXPECT_EQ(last[0].id, t.id) << t.name;
    EXPECT_EQ(last[0].status, t.status) << t.name;
    const bool matched = t.status == Tracker::STATUS_TRACKING || t.id == 0;
    EXPECT_EQ(last[0].detection, matched ? 0 : -1) << t.name;
  }
}

TEST(ObjectTracker, ObjectsOfTheFirstFramesAreConfirmedAtOnceWithDenseIds) {
  ObjectTracker tracker;
  const auto& first = tracker.update(cv::Mat(), {at(kBox), at(kBox + cv::Point2d(200, 0))});
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0].id, 1);
  EXPECT_EQ(first[1].id, 2);
}

TEST(ObjectTracker, SettingsThatMakeNoSenseAreRefused) {
  Tracker::Config settings;
  settings.max_lost = -3;
  EXPECT_THROW(ObjectTracker{settings}, std::invalid_argument);
  settings = Tracker::Config();
  settings.reid_likeness = 1.5;
  EXPECT_THROW(ObjectTracker{settings}, std::invalid_argument);
}

// Two trackers fed in turn give what each gives alone: they share no state, ids included.
TEST(ObjectTracker, TwoTrackersShareNothing) {
  auto run = [](ObjectTracker& tracker, int frame, double dx) {
    return tracker.update(cv::Mat(), {at(kBox + cv::Point2d(dx * frame, 0))});
  };
  ObjectTracker alone(Tracker::Config{});
  std::vector<std::vector<ObjectReport>> expected;
  for (int f = 0; f < 10; ++f) expected.push_back(run(alone, f, 3));
  ObjectTracker a, b;
  for (int f = 0; f < 10; ++f) {
    const std::vector<ObjectReport> from_a = run(a, f, 3);
    run(b, f, -5);
    ASSERT_EQ(from_a.size(), expected[f].size());
    for (size_t i = 0; i < from_a.size(); ++i) {
      EXPECT_EQ(from_a[i].id, expected[f][i].id);
      EXPECT_EQ(from_a[i].box, expected[f][i].box);
    }
  }
  EXPECT_EQ(b.update(cv::Mat(), {}).front().id, 1);
}

// A row of people walking slowly past a camera that shakes hard from frame to frame: each
// frame's view jumps by about a person's width. Returns the ids each person was given.
std::vector<std::set<int32_t>> ids_under_a_shaking_camera(bool compensate) {
  const cv::Mat world = halvern_test::textured_image(900, 600, 7);
  const cv::Size view(640, 480);
  constexpr int kPeople = 6;
  std::vector<cv::Mat> looks;
  for (int p = 0; p < kPeople; ++p) looks.push_back(halvern_test::textured_image(40, 90, 100 + p));
  Tracker::Config settings;
  settings.compensate_camera_motion = compensate;
  settings.colour_weight = 0;  // grey people: only their boxes tell them apart
  ObjectTracker tracker(settings);
  cv::RNG rng(11);
  std::vector<std::set<int32_t>> ids(kPeople);
  for (int f = 0; f < 40; ++f) {
    const cv::Point shake((f % 2 ? 22 : -22) + rng.uniform(-3, 4), rng.uniform(-4, 5));
    cv::Mat scene = world.clone();
    std::vector<cv::Rect> people;
    for (int p = 0; p < kPeople; ++p) {
      people.emplace_back(200 + 48 * p + f, 250, 40, 90);
      looks[p].copyTo(scene(people.back()));
    }
    const cv::Point origin = cv::Point(130, 60) + shake;
    const cv::Mat frame = scene(cv::Rect(origin, view)).clone();
    std::vector<DetectedBox> boxes;
    for (const cv::Rect& r : people) boxes.push_back(at(cv::Rect2d(r.tl() - origin, r.size())));
    for (const ObjectReport& r : tracker.update(frame, boxes))
      if (r.detection >= 0 && r.confirmed()) ids[static_cast<size_t>(r.detection)].insert(r.id);
  }
  return ids;
}

TEST(ObjectTracker, ACameraShakeBreaksIdentitiesUnlessItIsCompensated) {
  const auto held = ids_under_a_shaking_camera(true);
  for (const auto& person : held) EXPECT_EQ(person.size(), 1u);
  std::set<int32_t> all;
  for (const auto& person : held) all.insert(person.begin(), person.end());
  EXPECT_EQ(all.size(), held.size());

  size_t broken = 0;
  for (const auto& person : ids_under_a_shaking_camera(false)) broken += person.size() != 1;
  EXPECT_GT(broken, 0u);
}

}  // namespace

namespace {

// Scores on a detector's own scale, for a source that cannot be read ahead: the thresholds
// follow the 5th and 25th percentiles of the scores seen, once there are enough of them.
TEST(ScoreThresholds, OnlineThresholdsFollowTheScoresSeen) {
  Tracker::Config settings;
  settings.online_thresholds = true;
  halvern::ScoreThresholds thresholds(settings);
  std::vector<DetectedBox> frame;
  for (int s = 0; s < 10; ++s) frame.push_back(at(kBox, s));
  thresholds.see(frame);  // too few yet: the settings hold
  EXPECT_EQ(thresholds.low(), settings.min_score);
  EXPECT_EQ(thresholds.high(), settings.high_score);
  frame.clear();
  for (int s = 10; s < 100; ++s) frame.push_back(at(kBox, s));
  thresholds.see(frame);
  EXPECT_DOUBLE_EQ(thresholds.low(), 4.95);  // as NumPy's quantile of 0..99
  EXPECT_DOUBLE_EQ(thresholds.high(), 24.75);
  EXPECT_DOUBLE_EQ(thresholds.birth(), 24.75 + 0.25 * (24.75 - 4.95));

  settings.online_thresholds = false;
  halvern::ScoreThresholds fixed(settings);
  fixed.see(frame);
  EXPECT_EQ(fixed.low(), settings.min_score);
}

}  // namespace
