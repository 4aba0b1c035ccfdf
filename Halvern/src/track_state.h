// Where a track stands: following its object, searched for, or lost for good; and whether it
// failed a feature check. It changes only through the named transitions below.
#pragma once

class TrackState {
 public:
  enum class Phase {
    kTracking,     // following its object (with or without this frame's detection)
    kSearchedFor,  // lost, being looked for around its last position
    kLost,         // given up for good
  };

  Phase phase() const { return phase_; }
  bool tracking() const { return phase_ == Phase::kTracking; }
  bool searched_for() const { return phase_ == Phase::kSearchedFor; }
  // Searched for, or tracking again where the search found the object and the search has not
  // run out yet.
  bool search_running() const { return searched_for() || search_open_; }
  // A failed check is remembered until a detection re-seeds the track.
  bool failed() const { return failed_; }

  // A check failed: the track takes no more detections, and the loss test ends its tracking.
  void fail() { failed_ = true; }
  // A check failed for want of keypoints in the detection: tracking stops at once, and a track
  // found by a search that is still running is searched for again.
  void fail_without_features() {
    failed_ = true;
    phase_ = search_open_ ? Phase::kSearchedFor : Phase::kLost;
    search_open_ = false;
  }
  // Gone for good with a failure: the object left the frame, or there is nothing to know it by.
  void fail_for_good() {
    failed_ = true;
    lose(false);
  }
  // Tracking ends; searched for when `search`, otherwise lost for good.
  void lose(bool search) {
    phase_ = search ? Phase::kSearchedFor : Phase::kLost;
    search_open_ = false;
  }
  // The search has run out.
  void end_search() {
    if (phase_ == Phase::kSearchedFor) phase_ = Phase::kLost;
    search_open_ = false;
  }
  // Following the object again, where a search found it or at a detection. The search that
  // found it stays open until it runs out or the track is lost again.
  void resume() {
    if (phase_ == Phase::kSearchedFor) search_open_ = true;
    phase_ = Phase::kTracking;
  }
  // Re-seeded at a detection: the failure and any search are over.
  void clear_failure() {
    failed_ = false;
    end_search();
  }

 private:
  Phase phase_ = Phase::kTracking;
  bool failed_ = false;
  bool search_open_ = false;  // tracking again after a search found the object
};
