// The track manager: creation, routing of detections, the per-track phases and the output.
#include "tracker_impl.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "box_math.h"

namespace {

// Picks the tracks that predict, correct and the loss test run on; other phases are skipped there.
bool is_tracking(const Track& t) { return t.state.tracking(); }

// Widens through int64_t, so a negative id keeps its value on the way back: -1 becomes
// 18446744073709551615 here, and populate's cast to int32_t turns it into -1 again.
uint64_t track_id(int32_t id) { return static_cast<uint64_t>(static_cast<int64_t>(id)); }

std::string text(const cv::Size& s) { return std::to_string(s.width) + "x" + std::to_string(s.height); }

std::string text(const cv::Mat& m) {
  // An empty mask reads "an empty matrix"; any other gives its size and OpenCV type name, as in
  // "640x480 " followed by the type.
  return m.empty() ? "an empty matrix" : text(m.size()) + " " + cv::typeToString(m.type());
}

// The mask a tracking track reads: single-channel 8-bit, the frame's size.
void check_mask(const Tracker::TrackObject& object, const cv::Size& frame) {
  const cv::Mat& m = object.mask;
  // Only a 2-D single-channel 8-bit matrix of exactly the frame's size passes; a 3-channel mask,
  // or one cut to the box, throws with the detection's id.
  if (m.type() == CV_8UC1 && m.dims == 2 && m.size() == frame) return;
  throw std::invalid_argument("the mask of detection " + std::to_string(object.id) +
                              " must be a single-channel 8-bit " + text(frame) +
                              " matrix (the frame's size), not " + text(m));
}

// A new track's box must lie inside the frame: its first reference is cut from there.
void check_seed(const Tracker::TrackObject& object, const cv::Size& frame) {
  const cv::Rect& r = object.rect;
  if (halvern::detail::lies_inside(r, frame)) return;
  throw std::invalid_argument("the box of new track " + std::to_string(object.id) + " (" +
                              std::to_string(r.x) + ", " + std::to_string(r.y) + ", " + text(r.size()) +
                              ") does not lie inside the " + text(frame) + " frame");
}

}  // namespace

void Controller::TrackerImpl::reset() { tracks_.clear(); }

std::vector<std::unique_ptr<Track>> Controller::TrackerImpl::make_tracks(
    const SharedFrame& frame, const std::vector<Tracker::TrackObject>& objects) {
  // Every box is checked before any track is built, so one bad box throws while nothing has been
  // made.
  for (const Tracker::TrackObject& o : objects) check_seed(o, frame.view().size());
  // Sized up front so each pool task writes only its own slot; the score passed is always 1.
  std::vector<std::unique_ptr<Track>> made(objects.size());
  pool_.run(objects.size(), [&](size_t i) {
    const Tracker::TrackObject& o = objects[i];
    made[i] = std::make_unique<Track>(o.rect, track_id(o.id), o.class_name, 1.0f, frame);
  });
  return made;
}

void Controller::TrackerImpl::create_tracks(const SharedFrame& frame,
                                            const std::vector<Tracker::TrackObject>& objects) {
  auto made = make_tracks(frame, objects);
  // Assigned only once every track was made: if making throws, the old tracks stay as they were.
  tracks_ = std::move(made);
}

void Controller::TrackerImpl::add_tracks(const SharedFrame& frame,
                                         const std::vector<Tracker::TrackObject>& objects) {
  auto made = make_tracks(frame, objects);
  tracks_.reserve(tracks_.size() + made.size());
  // Ids are not compared with existing tracks; where two tracks share one, route feeds only the
  // first.
  for (auto& t : made) tracks_.push_back(std::move(t));
}

std::vector<Controller::TrackerImpl::Feed> Controller::TrackerImpl::route(
    const std::vector<Tracker::TrackObject>& objects, const cv::Size& frame_size, bool box_masks) const {
  std::vector<Feed> feeds;
  std::vector<bool> fed(tracks_.size(), false);
  for (size_t o = 0; o < objects.size(); ++o) {
    const uint64_t id = track_id(objects[o].id);
    // A linear search per detection; the first track carrying the id wins, and a detection with no
    // such track is dropped.
    const auto found = std::find_if(tracks_.begin(), tracks_.end(),
                                    [id](const std::unique_ptr<Track>& t) { return t->id == id; });
    if (found == tracks_.end()) continue;
    const auto t = static_cast<size_t>(found - tracks_.begin());
    if (fed[t]) continue;  // one detection per track and frame: the first
    fed[t] = true;
    // Masks are checked only for tracks that will read them (tracking, or taking a re-seed); one
    // that only counts a miss takes any mask, and box masks skip the check.
    if (!box_masks && (tracks_[t]->state.tracking() || tracks_[t]->takes_reseed()))
      check_mask(objects[o], frame_size);
    feeds.push_back({t, o});
  }
  return feeds;
}

void Controller::TrackerImpl::for_each(const std::function<bool(const Track&)>& selected,
                                       const std::function<void(Track&)>& work) {
  // Selection runs on the calling thread before any work starts, so work that changes a track's
  // phase cannot change which tracks are picked.
  std::vector<Track*> picked;
  for (const auto& t : tracks_)
    if (selected(*t)) picked.push_back(t.get());
  pool_.run(picked.size(), [&](size_t i) { work(*picked[i]); });
}

void Controller::TrackerImpl::predict() {
  for_each(is_tracking, [](Track& t) { t.predict(); });
}

void Controller::TrackerImpl::update(const SharedFrame& frame,
                                     const std::vector<Tracker::TrackObject>& objects,
                                     const std::vector<Feed>& feeds, bool box_masks) {
  const cv::Mat the_box;  // an empty mask stands for the box
  // Runs serially before the parallel updates, because it reads other tracks' boxes and phases,
  // which those updates change.
  if (Track::check_on_overlap_) mark_overlaps(objects, feeds);
  pool_.run(feeds.size(), [&](size_t i) {
    Track& track = *tracks_[feeds[i].track];
    const Tracker::TrackObject& object = objects[feeds[i].object];
    const cv::Mat& mask = box_masks ? the_box : object.mask;
    if (track.state.tracking())
      track.update(frame, object.rect, mask, static_cast<double>(object.score));
    else if (track.takes_reseed())
      track.reseed(frame, object.rect, mask);
    else
      track.count_miss();
  });
  // After the updates, since it reads the detected flag they set.
  note_fresh_boxes(feeds);
}

void Controller::TrackerImpl::mark_overlaps(const std::vector<Tracker::TrackObject>& objects,
                                            const std::vector<Feed>& feeds) {
  for (const Feed& feed : feeds) {
    const cv::Rect& box = objects[feed.object].rect;
    // A feed's detection box overlaps when it shares positive area with another tracking track's
    // rounded box: (0,0,10,10) against (10,0,5,5) touches with area 0, so it does not overlap.
    bool overlaps = false;
    for (size_t t = 0; t < tracks_.size() && !overlaps; ++t)
      overlaps =
          t != feed.track && tracks_[t]->state.tracking() && (box & cv::Rect(tracks_[t]->bbox)).area() > 0;
    // Tracks without a feed keep the flag they had.
    tracks_[feed.track]->overlapped = overlaps;
  }
}

void Controller::TrackerImpl::correct() {
  for_each(is_tracking, [](Track& t) { t.correct(); });
}

void Controller::TrackerImpl::update_status() {
  // Runs on every track, whatever its phase, and serially.
  for (const auto& t : tracks_) t->update_status();
}

void Controller::TrackerImpl::detect_events() {
  for_each(is_tracking, [](Track& t) { t.detect_track_lost(); });
}

void Controller::TrackerImpl::detect(const SharedFrame& frame, const CameraMotionInfo& still) {
  // Only tracks being searched for run recovery; each gets the camera's motion at its own centre,
  // or `still` when it does not follow the camera.
  for_each([](const Track& t) { return t.state.searched_for(); },
           [&](Track& t) { t.detect(frame, camera_motion_at(t, still)); });
}

void Controller::TrackerImpl::populate(std::vector<Tracker::TrackObject>& out) {
  const size_t first = out.size();
  // Appends after existing records; each pool task fills only its own slot at first + i.
  out.resize(first + tracks_.size());
  // The records are independent: the mask copies, the bulk of the work, run on the pool.
  try {
    pool_.run(tracks_.size(), [&](size_t i) {
      const Track& t = *tracks_[i];
      Tracker::TrackObject& o = out[first + i];
      o.id = static_cast<int32_t>(t.id);
      o.class_name = t.class_name;
      o.age = t.age;
      o.score = t.score;
      o.rect = cv::Rect(t.bbox);  // each member rounded
      // A deep copy, so the caller's mask shares no buffer with the track.
      o.mask = t.frame_mask.clone();
      o.status = t.status();
    });
  } catch (...) {
    // Shrinks back to the caller's records, so a throw leaves `out` as it came in.
    out.resize(first);  // no half-made records
    throw;
  }
}

void Controller::TrackerImpl::delete_track(int id) {
  const uint64_t wanted = track_id(id);
  const auto has_id = [wanted](const std::unique_ptr<Track>& t) { return t->id == wanted; };
  // Removes every track with the id, duplicates included; an unknown id changes nothing.
  tracks_.erase(std::remove_if(tracks_.begin(), tracks_.end(), has_id), tracks_.end());
}
