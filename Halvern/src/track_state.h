// Where a track stands, and whether it failed a feature check. It changes only through the
// named transitions below.
//
// The list API's tracks are seeded by the caller and move between tracking, searched for and
// lost. The detection tracker's objects (object_tracker.h) start tentative, are confirmed once
// matched often enough, are missed while no box is matched to them, and end when they have
// been missed too long; a confirmed object is tracking.
#pragma once

#include <cstdint>

#include <Halvern/tracker.h>

class TrackState {
 public:
  enum class Phase {
    kTentative,    // newly detected, not yet matched in enough frames to be reported
    kTracking,     // following its object (confirmed, with or without this frame's detection)
    kMissed,       // confirmed, without a matched box since a frame or more
    kSearchedFor,  // lost, being looked for around its last position
    kLost,         // given up for good, kept until the caller removes it
    kEnded,        // given up for good and let go
  };

  TrackState() = default;
  // A newly detected object that must prove itself before it is confirmed.
  static TrackState tentative() { return TrackState(Phase::kTentative); }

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

  // The status code reported for the track: 16 tracking, 8 searched for or missed, 0 otherwise.
  int32_t status() const {
    switch (phase_) {
      case Phase::kTracking: return Tracker::STATUS_TRACKING;
      case Phase::kSearchedFor:
      case Phase::kMissed: return Tracker::STATUS_SEARCHING;
      case Phase::kTentative:
      case Phase::kLost:
      case Phase::kEnded: break;
    }
    return Tracker::STATUS_LOST;
  }

  bool tentative_phase() const { return phase_ == Phase::kTentative; }
  bool missed() const { return phase_ == Phase::kMissed; }
  bool ended() const { return phase_ == Phase::kEnded; }
  // A tentative object has been matched in enough frames.
  void confirm() {
    if (phase_ == Phase::kTentative) phase_ = Phase::kTracking;
  }
  // No box was matched to a confirmed object in this frame.
  void miss() {
    if (phase_ == Phase::kTracking) phase_ = Phase::kMissed;
  }
  // A box was matched to a missed object again.
  void found() {
    if (phase_ == Phase::kMissed) phase_ = Phase::kTracking;
  }
  // Let go: a tentative object that missed a frame, or a confirmed one missed for too long.
  void end() { phase_ = Phase::kEnded; }

 private:
  explicit TrackState(Phase phase) : phase_(phase) {}

  Phase phase_ = Phase::kTracking;
  bool failed_ = false;
  bool search_open_ = false;  // tracking again after a search found the object
};
