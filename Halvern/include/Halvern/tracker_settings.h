// The tracker's settings, written out once. Everything that names them is derived from this
// list: the fields of Tracker::Config, the process-wide statics of Track, set_config and
// get_config, and the configuration list that the list API's create reads.
//
//   X(name, type, default, bound, list index, check)
//
// name        the Tracker::Config field; the Track static is the same name with a trailing '_'
// type        bool, int32_t, float, or double (the detection tracker's thresholds, compared
//             with scores and overlaps in double)
// default     the built-in value, held until the first set_config; create starts from it too
// bound       what set_config applies (track_settings.cpp): keep, at_least_one, at_least_zero,
//             margin [0, 0.49], unit [0, 1], ratio (at least 0.01); NaN takes the lower bound
// list index  the element of create's configuration list, or -1 where create always uses the
//             default; elements 0-11 must be present, the later ones may be left out
// check       the values that make sense (check_settings): any, at_least_zero, at_least_one,
//             unit [0, 1], open_unit (0, 1], margin [0, 0.49], number (not NaN). The list
//             API bounds what it is given instead, as it always has; a tracker object refuses
//             a value outside its check
//
// The order is the field order of Tracker::Config. A new setting goes at the end, with a
// default that keeps the tracker's behaviour as it was.
//
// The settings from coast_on_prediction on choose a tracking mode that improves on its
// detections where they fail; their defaults keep the designed behaviour:
//   coast_on_prediction    a tracking track without a detection moves on the filters'
//                          prediction (velocity kept, size held) instead of correcting the
//                          filters with its own box
//   max_coast_frames       after more than this many frames in a row without an accepted
//                          detection a tracking track is searched for (recover_track) or lost;
//                          0: no limit
//   reseed_from_detection  a detection of a searched-for track, or of one that failed a
//                          check, re-seeds the track at the detection and clears the failure
//   search_newest_template the recovery search looks for a box of the newest template's size
//                          (not the oldest's)
//   margin_when_leaving    the process-region test loses only a box that reaches the frame's
//                          border and moves out across it
//
// The settings from check_on_overlap on make the feature engine cheaper; their defaults keep
// the designed behaviour:
//   check_on_overlap       a due feature check runs only when the detection's box overlaps the
//                          box of another tracking track, where it may show someone else
//   tight_feature_canvas   features are found on a canvas a border wider than the region
//                          instead of a 512 x 512 one
//
// The settings from min_score on belong to the detection tracker (object_tracker.h), which gives
// a detector's boxes their ids; the track manager of the list API never reads them:
//   min_score              boxes scored below this are not used
//   high_score             boxes scored at least this are matched first and may start objects;
//                          weaker ones only keep objects seen in the previous frame going
//   birth_share            a box starts an object when scored at least high_score plus this
//                          share of (high_score - min_score)
//   min_hits               frames in a row a new object must be matched before it is confirmed
//   min_iou                the least overlap of a strong box with an object's predicted box
//   weak_min_iou           the least overlap of a weak box with an object seen last frame
//   tentative_min_iou      the least overlap of a box with an object not yet confirmed
//   max_lost               frames a confirmed object may go unmatched and still be found
//   colour_weight          weight of colour likeness beside overlap (0: boxes only)
//   reid_likeness          the least colour likeness to find a missed object off its path
//   reid_reach             how far off its path at most, in its own heights
//   compensate_camera_motion  the camera's motion between frames is estimated and applied to
//                          every prediction (and to the recovery search of the list API's tracks)
//   aspect_noise           how far a detected box's aspect ratio (width / height) may be off, as
//                          a standard deviation: small enough that a box's shape follows its
//                          detections (a person clipped by the frame's edge, a crowd's boxes)
//   online_thresholds      min_score and high_score follow the scores seen so far, for a source
//                          that cannot be read ahead: the 5th and 25th percentiles of the last
//                          few thousand scores (min_score and high_score hold until enough have
//                          been seen)
#pragma once

#define HALVERN_TRACKER_SETTINGS(X)                                       \
  X(enable_halvern, bool, true, keep, -1, any)                            \
  X(detect_track_failure, bool, true, keep, 0, any)                       \
  X(recover_track, bool, true, keep, 1, any)                              \
  X(process_margin_percent, float, 0.1f, margin, -1, margin)              \
  X(min_obj_size, int32_t, 10, keep, 4, at_least_zero)                    \
  X(stab_period, int32_t, 6, at_least_one, 2, at_least_one)               \
  X(detect_fail_interval, int32_t, 5, at_least_one, 3, at_least_one)      \
  X(update_template_interval, int32_t, 1, at_least_one, -1, at_least_one) \
  X(template_queue_size, int32_t, 25, at_least_one, 5, at_least_one)      \
  X(status_queue_size, int32_t, 60, at_least_one, 6, at_least_one)        \
  X(max_search_interval, int32_t, 60, at_least_one, 8, at_least_one)      \
  X(knn_distance_ratio, float, 0.75f, ratio, 9, open_unit)                \
  X(search_status_threshold, float, 0.6f, unit, 7, unit)                  \
  X(detect_iou_threshold, float, 0.8f, unit, 11, unit)                    \
  X(detect_conf_threshold, float, 0.1f, unit, 10, unit)                   \
  X(coast_on_prediction, bool, false, keep, 12, any)                      \
  X(max_coast_frames, int32_t, 0, at_least_zero, 13, at_least_zero)       \
  X(reseed_from_detection, bool, false, keep, 14, any)                    \
  X(search_newest_template, bool, false, keep, 15, any)                   \
  X(margin_when_leaving, bool, false, keep, 16, any)                      \
  X(check_on_overlap, bool, false, keep, 17, any)                         \
  X(tight_feature_canvas, bool, false, keep, 18, any)                     \
  X(min_score, double, 0.1, keep, -1, number)                             \
  X(high_score, double, 0.5, keep, -1, number)                            \
  X(birth_share, double, 0.25, at_least_zero, -1, at_least_zero)          \
  X(min_hits, int32_t, 3, at_least_one, -1, at_least_one)                 \
  X(min_iou, double, 0.2, unit, -1, unit)                                 \
  X(weak_min_iou, double, 0.5, unit, -1, unit)                            \
  X(tentative_min_iou, double, 0.3, unit, -1, unit)                       \
  X(max_lost, int32_t, 30, at_least_zero, -1, at_least_zero)              \
  X(colour_weight, double, 1.0, at_least_zero, -1, at_least_zero)         \
  X(reid_likeness, double, 0.8, unit, -1, unit)                           \
  X(reid_reach, double, 1.0, at_least_zero, -1, at_least_zero)            \
  X(compensate_camera_motion, bool, false, keep, -1, any)                 \
  X(online_thresholds, bool, false, keep, -1, any)                        \
  X(aspect_noise, double, 0.02, unit, -1, open_unit)

namespace Tracker {

// Elements of the configuration list that create requires.
constexpr int kRequiredConfigElements = 12;

}  // namespace Tracker
