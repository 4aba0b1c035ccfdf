// The tracker's settings, written out once. Everything that names them is derived from this
// list: the fields of Tracker::Config, the process-wide statics of Track, set_config and
// get_config, and the configuration list that the list API's create reads.
//
//   X(name, type, default, bound, list index)
//
// name        the Tracker::Config field; the Track static is the same name with a trailing '_'
// type        bool, int32_t or float
// default     the built-in value, held until the first set_config; create starts from it too
// bound       what set_config applies (track_settings.cpp): keep, at_least_one, at_least_zero,
//             margin [0, 0.49], unit [0, 1], ratio (at least 0.01); NaN takes the lower bound
// list index  the element of create's configuration list, or -1 where create always uses the
//             default; elements 0-11 must be present, the later ones may be left out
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
#pragma once

#define HALVERN_TRACKER_SETTINGS(X)                         \
  X(enable_halvern, bool, true, keep, -1)                   \
  X(detect_track_failure, bool, true, keep, 0)              \
  X(recover_track, bool, true, keep, 1)                     \
  X(process_margin_percent, float, 0.1f, margin, -1)        \
  X(min_obj_size, int32_t, 10, keep, 4)                     \
  X(stab_period, int32_t, 6, at_least_one, 2)               \
  X(detect_fail_interval, int32_t, 5, at_least_one, 3)      \
  X(update_template_interval, int32_t, 1, at_least_one, -1) \
  X(template_queue_size, int32_t, 25, at_least_one, 5)      \
  X(status_queue_size, int32_t, 60, at_least_one, 6)        \
  X(max_search_interval, int32_t, 60, at_least_one, 8)      \
  X(knn_distance_ratio, float, 0.75f, ratio, 9)             \
  X(search_status_threshold, float, 0.6f, unit, 7)          \
  X(detect_iou_threshold, float, 0.8f, unit, 11)            \
  X(detect_conf_threshold, float, 0.1f, unit, 10)           \
  X(coast_on_prediction, bool, false, keep, 12)             \
  X(max_coast_frames, int32_t, 0, at_least_zero, 13)        \
  X(reseed_from_detection, bool, false, keep, 14)           \
  X(search_newest_template, bool, false, keep, 15)          \
  X(margin_when_leaving, bool, false, keep, 16)             \
  X(check_on_overlap, bool, false, keep, 17)                \
  X(tight_feature_canvas, bool, false, keep, 18)

namespace Tracker {

// Elements of the configuration list that create requires.
constexpr int kRequiredConfigElements = 12;

}  // namespace Tracker
