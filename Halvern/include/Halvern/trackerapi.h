// The list API: the tracker driven with flat Python lists and image matrices, through one
// process-wide Controller.
//
// List layouts (see record_list.h for the details):
//   configuration  twelve elements: detect_track_failure, recover_track, stab_period,
//                  detect_fail_interval, min_obj_size, template_queue_size, status_queue_size,
//                  search_status_threshold, max_search_interval, knn_distance_ratio,
//                  detect_conf_threshold, detect_iou_threshold; then, optionally, the later
//                  settings of tracker_settings.h by their list index (left out: defaults)
//   records        [n, s, then n records of s elements: id, class_name, age, score, x, y,
//                   width, height, mask, status]
//
// The functions use the Python interpreter: call them with the interpreter lock held, and only
// once the _halvern_py module has been imported, whose conversions turn masks into matrices
// and back. They are not safe to call concurrently. Everything but create fails with
// std::runtime_error "Controller not initialized: call create(config) first ..."
// until create has run.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>

#include <boost/python/list.hpp>
#include <opencv2/core.hpp>

#include <Halvern/controller.h>

namespace halvern {

// A matrix the list API hands to Python and keeps no hold on. The module's converter turns it
// into an array like any matrix, except that a buffer nothing else holds becomes the array's
// own instead of being copied.
struct ReleasedMat {
  cv::Mat mat;
};

// What the list functions but create throw before create has run: a std::runtime_error whose
// message is exactly "Controller not initialized" (what callers match on). Its own type lets
// the Python module add the hint of what to call first beside the message.
class ControllerNotInitialized : public std::runtime_error {
 public:
  ControllerNotInitialized() : std::runtime_error("Controller not initialized") {}
};

}  // namespace halvern

// The one tracker; replaced by create.
extern std::unique_ptr<Controller> p_controller;
// The id of the last detection accepted by init or add: only higher ids are accepted, across
// every call of the process, create included.
extern int32_t obj_index;
// The record stride of the last init, add or update; the stride of the lists returned.
extern int32_t len_det;

// Replaces the tracker by a new one (dropping every track) and applies the configuration list
// to the process-wide settings (enable_halvern on, process_margin_percent 0.1,
// update_template_interval 1). The id watermark and the stride are kept. A list shorter than
// twelve elements is a std::out_of_range (IndexError) naming the settings in order; an element
// of the wrong type a Python TypeError naming the element and its setting.
void create(boost::python::list& config);

// Seeds one track per record whose id is above every id accepted before, replacing all tracks
// (init) or adding to them (add); records with lower ids are skipped, with a Python
// UserWarning that says how many. Nothing happens when no record is accepted. An empty list
// only writes "List of dets has size <= 0" to stderr.
void init(const cv::Mat& frame, boost::python::list& detections);
void add(const cv::Mat& frame, boost::python::list& detections);

// Runs one frame with these detections (masks read) and returns the detections as given
// followed by one record per track. An empty list only writes "List of dets has size <= 0" to
// stderr and returns an empty list.
boost::python::list update(const cv::Mat& frame, boost::python::list& detections);

// As update, for detections whose mask is their box (Controller::update_boxes): element 8 is
// not read, and the detections returned and the records of the tracks it feeds carry None as
// their mask. It spares the
// caller a whole-frame array per detection and the tracker one per track.
boost::python::list update_boxes(const cv::Mat& frame, boost::python::list& detections);

// Deletes the tracks with these ids, in order, and returns the records of the tracks left.
// The two are the same function under two names.
boost::python::list remove(boost::python::list& ids);
boost::python::list purge(boost::python::list& ids);
