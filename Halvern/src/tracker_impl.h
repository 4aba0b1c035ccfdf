// The track manager behind Controller: owns the tracks and runs each phase over them.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <Halvern/camera_motion.h>
#include <Halvern/controller.h>

#include "shared_frame.h"
#include "task_pool.h"
#include "track.h"

class Controller::TrackerImpl {
 public:
  // A detection handed to a track in the update phase: indices of both.
  struct Feed {
    size_t track;
    size_t object;
  };

  // Removes every track.
  void reset();
  // Replaces all tracks by one new track per record. Nothing changes when a record is refused.
  void create_tracks(const SharedFrame& frame, const std::vector<Tracker::TrackObject>& objects);
  // Appends one new track per record. Nothing changes when a record is refused.
  void add_tracks(const SharedFrame& frame, const std::vector<Tracker::TrackObject>& objects);

  // Which detection goes to which track: each record to the first track with its id, records
  // without a track skipped, and of several records with one id only the first used. With
  // `box_masks` every mask is taken to be its record's box (and not read); otherwise the mask
  // of every record a tracking track will read is checked (std::invalid_argument).
  std::vector<Feed> route(const std::vector<Tracker::TrackObject>& objects, const cv::Size& frame_size,
                          bool box_masks) const;

  // The phases of one frame.
  void predict();
  // With `box_masks` each track is fed its detection's box as the mask.
  void update(const SharedFrame& frame, const std::vector<Tracker::TrackObject>& objects,
              const std::vector<Feed>& feeds, bool box_masks);
  void correct();
  void update_status();
  void detect_events();
  // A track searches with `still`, or with the camera's motion at its last box where the motion
  // applies to that box (see below).
  void detect(const SharedFrame& frame, const CameraMotionInfo& still);
  // Appends one record per track, in track order.
  void populate(std::vector<Tracker::TrackObject>& out);

  // Removes every track with this id.
  void delete_track(int id);

  // The camera's motion, with the compensate_camera_motion setting; without it these change
  // nothing (and drop the estimator). A track's last box is in the pixels of the frame it was
  // taken from: this frame's when a detection was accepted in it, otherwise the previous
  // frame's (its box having followed the camera since), to which this frame's motion applies.
  //
  // Restarts the estimate at `frame`, the frame that init seeded the tracks on.
  void restart_camera_motion(const cv::Mat& frame);
  // Before the phases of a frame: the motion from the previous frame to `frame`.
  void estimate_camera_motion(const cv::Mat& frame);
  // After the recovery phase: moves the box of each track still searched for, unless taken
  // from this frame, along the motion, so that it stays on the scene while the camera moves.
  void follow_camera_motion();

 private:
  // Marks each fed track whose detection overlaps the box of another tracking track.
  void mark_overlaps(const std::vector<Tracker::TrackObject>& objects, const std::vector<Feed>& feeds);
  // New tracks for the records, seeded in parallel; refuses a box that is not inside the frame.
  std::vector<std::unique_ptr<Track>> make_tracks(const SharedFrame& frame,
                                                  const std::vector<Tracker::TrackObject>& objects);
  // Runs `work` on the pool for every track that `selected` picks, in track order; rethrows
  // the first exception in that order once all have finished.
  void for_each(const std::function<bool(const Track&)>& selected, const std::function<void(Track&)>& work);

  // After the update phase: notes the tracks whose box is now this frame's.
  void note_fresh_boxes(const std::vector<Feed>& feeds);
  // Whether the frame's motion applies to the track's last box (taken from an earlier frame).
  bool follows_camera(const Track& t) const;
  // The recovery search's camera: the frame's motion at the centre of the track's last box
  // where it applies, otherwise `still`.
  CameraMotionInfo camera_motion_at(const Track& t, const CameraMotionInfo& still) const;

  std::vector<std::unique_ptr<Track>> tracks_;  // in creation order, the order of every phase
  TaskPool pool_;
  std::unique_ptr<halvern::CameraMotionEstimator> camera_;  // only while the setting is on
  cv::Matx23d camera_warp_ = cv::Matx23d::eye();            // of this frame
  std::vector<const Track*> fresh_;                         // sorted: boxes taken from this frame
};
