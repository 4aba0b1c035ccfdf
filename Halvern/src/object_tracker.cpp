// The detection tracker: per frame, camera motion, prediction, the matchings, births, and
// the state of every object.
#include <Halvern/object_tracker.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include <Halvern/appearance.h>
#include <Halvern/box_motion.h>
#include <Halvern/camera_motion.h>

#include "association.h"
#include "score_thresholds.h"
#include "track_state.h"

namespace halvern {

namespace {

// The identity affine map, meaning no camera motion.
const cv::Matx23d kStill(1, 0, 0, 0, 1, 0);

// One object being followed.
struct Object {
  // A confirmed object starts in the default TrackState; any other object starts as tentative.
  Object(int64_t key, const cv::Rect2d& box, double aspect_noise, bool confirmed,
         std::optional<ColourHistogram> colours)
      : key(key),
        motion(box, aspect_noise),
        state(confirmed ? TrackState() : TrackState::tentative()),
        colours(colours) {}

  int64_t key;
  // Stays 0 until the object is confirmed, or is set at birth during the first min_hits frames.
  int32_t id = 0;
  BoxMotion motion;
  TrackState state;
  std::optional<ColourHistogram> colours;
  int32_t hits = 1;    // frames matched in a row
  int32_t missed = 0;  // frames unmatched since the last match
  double score = 1.0;
  int32_t class_id = 0;
  int32_t detection = -1;  // this frame's detection
  cv::Rect2d predicted;    // this frame's prediction, which every matching reads

  bool confirmed() const { return !state.tentative_phase(); }
};

}  // namespace

class ObjectTracker::Impl {
 public:
  // settings_ is declared before thresholds_, so the checked copy exists when thresholds_ is built
  // from it.
  explicit Impl(const Tracker::Config& settings) : settings_(checked(settings)), thresholds_(settings_) {}

  // Each frame runs in order: camera motion, prediction, score thresholds, the split into strong
  // and weak boxes, colours, four matchings, births, settle and report; each step reads what the
  // previous one set.
  const std::vector<ObjectReport>& update(const cv::Mat& frame, const std::vector<DetectedBox>& detections) {
    ++frames_;
    // Reset every frame, so a frame without estimation reports no motion.
    camera_ = kStill;
    if (settings_.compensate_camera_motion && !frame.empty()) {
      if (!camera_estimator_) camera_estimator_.emplace();
      camera_ = camera_estimator_->estimate(frame);
    }
    predict();
    thresholds_.see(detections);

    std::vector<int> strong, weak;
    for (int i = 0; i < static_cast<int>(detections.size()); ++i) {
      const double score = detections[static_cast<size_t>(i)].score;
      // Written as !(score >= low) so that a NaN score is dropped as well.
      if (!(score >= thresholds_.low())) continue;
      (score >= thresholds_.high() ? strong : weak).push_back(i);
    }
    take_colours(frame, detections, strong);

    std::vector<int> confirmed, tentative;
    for (int o = 0; o < static_cast<int>(objects_.size()); ++o)
      (objects_[static_cast<size_t>(o)].confirmed() ? confirmed : tentative).push_back(o);

    // Confirmed objects take strong boxes first; confirmed objects still unmatched that were
    // already missed before this frame then try the leftover strong boxes by colour.
    std::vector<int> left = match(confirmed, strong, settings_.min_iou, detections);
    left = find_missed(unmatched(confirmed, true), left, detections);
    // Confirmed objects seen in the last frame but unmatched now try the weak boxes; weak boxes
    // left over are dropped, so they never start objects.
    match(unmatched(confirmed, false), weak, settings_.weak_min_iou, detections);
    // Tentative objects get only the strong boxes that no confirmed object took; the rest may
    // start objects.
    left = match(tentative, left, settings_.tentative_min_iou, detections);
    start_objects(left, detections);
    settle();
    return report();
  }

  const cv::Matx23d& camera_motion() const { return camera_; }
  const Tracker::Config& settings() const { return settings_; }

 private:
  void predict() {
    // Camera motion is applied only when it differs from kStill.
    const bool moved = camera_ != kStill;
    for (Object& o : objects_) {
      o.motion.predict();
      if (moved) o.motion.apply_camera_motion(camera_);
      o.predicted = o.motion.box();
      // Cleared so that each matching can tell which objects have already been taken this frame.
      o.detection = -1;
    }
  }

  // The colours of the strong boxes, which are matched by them; weak boxes are not.
  void take_colours(const cv::Mat& frame, const std::vector<DetectedBox>& detections,
                    const std::vector<int>& strong) {
    // Indexed by detection; entries of weak or dropped boxes stay empty.
    colours_.assign(detections.size(), std::nullopt);
    has_colours_ = false;
    // An empty frame or a colour weight of 0 leaves has_colours_ false, which turns off colour in
    // match and skips find_missed.
    if (frame.empty() || settings_.colour_weight == 0.0) return;
    for (int i : strong)
      colours_[static_cast<size_t>(i)] = colour_histogram(frame, detections[static_cast<size_t>(i)].box);
    has_colours_ = !strong.empty();
  }

  // Likeness of colour takes part in a matching only in frames whose strong boxes have been
  // looked at.
  double colour_weight() const { return has_colours_ ? settings_.colour_weight : 0.0; }

  association::Candidate object_candidate(int o) const {
    const Object& object = objects_[static_cast<size_t>(o)];
    // Holds a pointer into objects_; it stays valid because births, which grow the vector, come
    // after every matching.
    return {object.predicted, &object.colours};
  }

  association::Candidate box_candidate(int i, const std::vector<DetectedBox>& detections) const {
    return {detections[static_cast<size_t>(i)].box, &colours_[static_cast<size_t>(i)]};
  }

  template <typename Matching>
  std::vector<int> pair_up(const std::vector<int>& objects, const std::vector<int>& boxes,
                           const std::vector<DetectedBox>& detections, Matching matching,
                           void (Impl::*take)(Object&, int, const std::vector<DetectedBox>&)) {
    // With nothing on one side, every box is left over.
    if (objects.empty() || boxes.empty()) return boxes;
    std::vector<association::Candidate> a, b;
    for (int o : objects) a.push_back(object_candidate(o));
    for (int i : boxes) b.push_back(box_candidate(i, detections));
    std::vector<bool> taken(boxes.size(), false);
    // p.object and p.box index a and b, and map back through `objects` and `boxes` to the real
    // object and detection.
    for (const association::Pair& p : matching(a, b)) {
      (this->*take)(objects_[static_cast<size_t>(objects[static_cast<size_t>(p.object)])],
                    boxes[static_cast<size_t>(p.box)], detections);
      // Boxes not marked taken come back in their original order for the next matching.
      taken[static_cast<size_t>(p.box)] = true;
    }
    std::vector<int> left;
    for (size_t k = 0; k < boxes.size(); ++k)
      if (!taken[k]) left.push_back(boxes[k]);
    return left;
  }

  // Matches `objects` to `boxes` by overlap (and colour); returns the boxes left over.
  std::vector<int> match(const std::vector<int>& objects, const std::vector<int>& boxes, double min_iou,
                         const std::vector<DetectedBox>& detections) {
    const double weight = colour_weight();
    return pair_up(
        objects, boxes, detections,
        [&](const auto& a, const auto& b) { return association::match_by_overlap(a, b, min_iou, weight); },
        &Impl::matched);
  }

  // Matches confirmed objects missed for a while to boxes off their path that show their
  // colours; returns the boxes left over.
  std::vector<int> find_missed(const std::vector<int>& objects, const std::vector<int>& boxes,
                               const std::vector<DetectedBox>& detections) {
    if (!has_colours_) return boxes;
    return pair_up(
        objects, boxes, detections,
        [&](const auto& a, const auto& b) {
          return association::match_by_colour(a, b, settings_.reid_likeness, settings_.reid_reach);
        },
        &Impl::found);
  }

  // The confirmed objects not matched in this frame: those missed before it (`missed`), or
  // those seen in the previous frame.
  std::vector<int> unmatched(const std::vector<int>& confirmed, bool missed) const {
    std::vector<int> out;
    for (int o : confirmed) {
      const Object& object = objects_[static_cast<size_t>(o)];
      // detection < 0 means no matching has taken the object yet this frame.
      if (object.detection < 0 && (object.missed > 0) == missed) out.push_back(o);
    }
    return out;
  }

  void seen(Object& o, int i, const std::vector<DetectedBox>& detections) {
    const DetectedBox& d = detections[static_cast<size_t>(i)];
    blend(o.colours, colours_[static_cast<size_t>(i)]);
    // hits counts matched frames in a row; settle sets it to 0 on a miss.
    o.hits += 1;
    o.missed = 0;
    o.detection = i;
    o.score = d.score;
    o.class_id = d.class_id;
    o.state.found();
  }

  void matched(Object& o, int i, const std::vector<DetectedBox>& detections) {
    o.motion.correct(detections[static_cast<size_t>(i)].box);
    seen(o, i, detections);
  }

  // Found again away from where it was expected: its motion starts anew there.
  void found(Object& o, int i, const std::vector<DetectedBox>& detections) {
    o.motion = BoxMotion(detections[static_cast<size_t>(i)].box, settings_.aspect_noise);
    seen(o, i, detections);
  }

  void start_objects(const std::vector<int>& boxes, const std::vector<DetectedBox>& detections) {
    // During the first min_hits frames new objects are born confirmed and get an id at once; with
    // min_hits 3, that means frames 1 to 3.
    const bool starting = frames_ <= settings_.min_hits;
    for (int i : boxes) {
      const DetectedBox& d = detections[static_cast<size_t>(i)];
      // Boxes below the birth threshold start nothing.
      if (d.score < thresholds_.birth()) continue;
      // Every object gets a fresh key at birth; ids are counted separately and only for confirmed
      // objects.
      Object& o = objects_.emplace_back(++last_key_, d.box, settings_.aspect_noise, starting,
                                        colours_[static_cast<size_t>(i)]);
      o.detection = i;
      o.score = d.score;
      o.class_id = d.class_id;
      if (starting) o.id = ++last_id_;
    }
  }

  // Counts this frame's misses, confirms, and lets go of the objects that ended.
  void settle() {
    for (Object& o : objects_) {
      // An unmatched object counts a miss and loses its run of hits.
      if (o.detection < 0) {
        o.missed += 1;
        o.hits = 0;
        o.state.miss();
      }
      // An object is born with hits 1 and gains one per matched frame: with min_hits 3, an object
      // born in frame 5 and matched in frames 6 and 7 is confirmed at the end of frame 7.
      if (!o.confirmed() && o.hits >= settings_.min_hits) {
        o.state.confirm();
        o.id = ++last_id_;
      }
      // A tentative object ends at its first miss; a confirmed one ends once missed exceeds
      // max_lost.
      if (o.missed > 0 && (!o.confirmed() || o.missed > settings_.max_lost)) o.state.end();
    }
    // remove_if keeps the survivors in birth order.
    objects_.erase(
        std::remove_if(objects_.begin(), objects_.end(), [](const Object& o) { return o.state.ended(); }),
        objects_.end());
  }

  const std::vector<ObjectReport>& report() {
    reports_.clear();
    for (const Object& o : objects_) {
      ObjectReport r;
      r.key = o.key;
      r.id = o.id;
      // A matched object reports its corrected box and the detection's score; an unmatched one
      // reports its prediction with score 1.
      r.box = o.detection >= 0 ? o.motion.box() : o.predicted;
      r.score = o.detection >= 0 ? o.score : 1.0;
      r.class_id = o.class_id;
      r.detection = o.detection;
      r.status = o.state.status();
      reports_.push_back(r);
    }
    return reports_;
  }

  // Runs check_settings before settings_ is copied from the argument.
  static const Tracker::Config& checked(const Tracker::Config& settings) {
    check_settings(settings);
    return settings;
  }

  Tracker::Config settings_;
  ScoreThresholds thresholds_;
  int64_t frames_ = 0;
  int64_t last_key_ = 0;
  int32_t last_id_ = 0;
  std::vector<Object> objects_;                          // in order of birth
  std::vector<std::optional<ColourHistogram>> colours_;  // of this frame's detections
  bool has_colours_ = false;
  std::optional<CameraMotionEstimator> camera_estimator_;  // made on first use
  cv::Matx23d camera_ = kStill;
  std::vector<ObjectReport> reports_;
};

// All state lives in Impl; these members only forward to it.
ObjectTracker::ObjectTracker(const Tracker::Config& settings) : impl_(std::make_unique<Impl>(settings)) {}
ObjectTracker::~ObjectTracker() = default;
ObjectTracker::ObjectTracker(ObjectTracker&&) noexcept = default;
ObjectTracker& ObjectTracker::operator=(ObjectTracker&&) noexcept = default;

const std::vector<ObjectReport>& ObjectTracker::update(const cv::Mat& frame,
                                                       const std::vector<DetectedBox>& detections) {
  return impl_->update(frame, detections);
}

const cv::Matx23d& ObjectTracker::camera_motion() const { return impl_->camera_motion(); }

const Tracker::Config& ObjectTracker::settings() const { return impl_->settings(); }

}  // namespace halvern
