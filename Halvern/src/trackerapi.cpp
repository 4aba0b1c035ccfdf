// The list API over the process-wide controller.
//
// A call reads its whole list before it changes anything, so a list that fails to read (short,
// or an element of the wrong type) leaves the tracker, the id watermark and the stride as they
// were. The matrices handed to the controller own no Python buffer: the arrays stay referenced
// by this thread until the call returns, and the worker threads never release or allocate one.
#include <Halvern/trackerapi.h>

#include <algorithm>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "list_element.h"
#include "matrix_inputs.h"
#include "record_list.h"

namespace bp = boost::python;
using halvern::detail::FramePixels;
using halvern::detail::ListHeader;

std::unique_ptr<Controller> p_controller;
int32_t obj_index = -1;
int32_t len_det = halvern::detail::kRecordElements;

namespace {

Controller& controller() {
  if (!p_controller) throw halvern::ControllerNotInitialized();
  return *p_controller;
}

// The soft condition of an empty detection list: reported, not raised.
bool is_empty(const bp::list& detections) {
  if (bp::len(detections) > 0) return false;
  std::cerr << "List of dets has size <= 0" << std::endl;
  return true;
}

// Warns that `skipped` records of an init or add were ignored for the id rule. A warning that
// is turned into an error raises it here, before anything has changed.
void warn_skipped_ids(const char* function, int32_t skipped, int32_t count) {
  const std::string message = std::string(function) + ": " + std::to_string(skipped) + " of " +
                              std::to_string(count) +
                              " records ignored, their ids not above every id accepted before them "
                              "(ids must rise across the whole process, a new create included; the "
                              "highest before this call was " +
                              std::to_string(obj_index) + ")";
  if (PyErr_WarnEx(PyExc_UserWarning, message.c_str(), 1) != 0) bp::throw_error_already_set();
}

// init and add: the records above the watermark, then the controller operation `seed`.
void seed_tracks(const char* function, const cv::Mat& frame, const bp::list& detections,
                 void (Controller::*seed)(const Tracker::FrameData&,
                                          const std::vector<Tracker::TrackObject>&)) {
  Controller& c = controller();
  if (is_empty(detections)) return;
  FramePixels pixels(frame);
  const ListHeader header = halvern::detail::read_header(detections);
  std::vector<Tracker::TrackObject> accepted;
  int32_t last = obj_index;
  for (int32_t i = 0; i < header.count; ++i) {
    if (halvern::detail::read_id(detections, header, i) <= last) continue;
    accepted.push_back(halvern::detail::read_record(detections, header, i, false));
    last = accepted.back().id;
  }
  len_det = header.stride;
  const int32_t skipped = std::max(header.count, 0) - static_cast<int32_t>(accepted.size());
  if (skipped > 0) warn_skipped_ids(function, skipped, header.count);
  if (accepted.empty()) return;
  (c.*seed)(pixels.data(), accepted);
  obj_index = last;  // only once the tracks exist: refused seeds leave their ids usable
}

std::vector<int> read_ids(const bp::list& ids) {
  std::vector<int> out;
  const int64_t n = bp::len(ids);
  for (int64_t i = 0; i < n; ++i)
    out.push_back(
        halvern::detail::list_element<int>(ids, i, [i] { return "id list element " + std::to_string(i); }));
  return out;
}

// The configuration list's settings by list index, for the errors of a short or bad list.
constexpr int kListed = 0
#define HALVERN_COUNT_LISTED(name, type, initial, bound, index, check) +(index >= 0 ? 1 : 0)
    HALVERN_TRACKER_SETTINGS(HALVERN_COUNT_LISTED);
#undef HALVERN_COUNT_LISTED

std::string listed_setting(int index) {
#define HALVERN_NAME_LISTED(name, type, initial, bound, list_index, check) \
  if (index == list_index) return #name;
  HALVERN_TRACKER_SETTINGS(HALVERN_NAME_LISTED)
#undef HALVERN_NAME_LISTED
  return "";
}

std::string required_settings() {
  std::string names;
  for (int i = 0; i < Tracker::kRequiredConfigElements; ++i) names += (i ? ", " : "") + listed_setting(i);
  return names;
}

// One element of the configuration list as its setting's type; the setting's own bound
// applies later, in set_config.
template <typename T>
T read_setting(const bp::list& config, int index) {
  return halvern::detail::list_element<T>(config, index, [index] {
    return "configuration list element " + std::to_string(index) + ", " + listed_setting(index) + ",";
  });
}

// The settings from the configuration list, on top of the defaults: elements 0 to 11 are
// required (a shorter list raises IndexError), later ones are read where the list has them.
Tracker::Config read_config(const bp::list& config) {
  const auto length = bp::len(config);
  if (length < Tracker::kRequiredConfigElements)
    throw std::out_of_range("the configuration list has " + std::to_string(length) +
                            " elements; create needs " + std::to_string(Tracker::kRequiredConfigElements) +
                            " at least, in this order: " + required_settings() +
                            " (halvern.track.settings.config_list() makes the list)");
  const int given = static_cast<int>(std::min<ssize_t>(length, kListed));
  const int elements = std::max(Tracker::kRequiredConfigElements, given);
  Tracker::Config c;
  for (int i = 0; i < elements; ++i) {  // in list order, so the first bad element is reported
#define HALVERN_READ_LISTED(name, type, initial, bound, index, check) \
  if (i == index) c.name = read_setting<type>(config, i);
    HALVERN_TRACKER_SETTINGS(HALVERN_READ_LISTED)
#undef HALVERN_READ_LISTED
  }
  return c;
}

}  // namespace

void create(bp::list& config) {
  const Tracker::Config c = read_config(config);

  p_controller.reset();  // the old tracks go before the new tracker starts
  p_controller = std::make_unique<Controller>(30);
  p_controller->set_config(c);
}

void init(const cv::Mat& frame, bp::list& detections) {
  seed_tracks("init", frame, detections, &Controller::init);
}

void add(const cv::Mat& frame, bp::list& detections) {
  seed_tracks("add", frame, detections, &Controller::add);
}

namespace {

// update and update_boxes: with `box_masks` the masks are neither read nor checked.
bp::list run_frame(const cv::Mat& frame, const bp::list& detections, bool box_masks) {
  Controller& c = controller();
  if (is_empty(detections)) return bp::list();
  FramePixels pixels(frame);
  const ListHeader header = halvern::detail::read_header(detections);
  std::vector<Tracker::TrackObject> records;
  std::vector<cv::Mat> given;  // the masks as read: the caller's arrays go back out unchanged
  for (int32_t i = 0; i < header.count; ++i) {
    records.push_back(halvern::detail::read_record(detections, header, i, !box_masks));
    if (box_masks) continue;
    given.push_back(records.back().mask);
    records.back().mask = halvern::detail::tracker_mask(given.back(), pixels.size(), records.back().id);
  }
  len_det = header.stride;
  if (box_masks)
    c.update_boxes(pixels.data(), records);
  else
    c.update(pixels.data(), records);
  for (size_t i = 0; i < given.size(); ++i) records[i].mask = given[i];
  return halvern::detail::result_list(records, len_det);
}

}  // namespace

bp::list update(const cv::Mat& frame, bp::list& detections) { return run_frame(frame, detections, false); }

bp::list update_boxes(const cv::Mat& frame, bp::list& detections) {
  return run_frame(frame, detections, true);
}

bp::list remove(bp::list& ids) {
  Controller& c = controller();
  const std::vector<int> wanted = read_ids(ids);
  std::vector<Tracker::TrackObject> left;
  c.remove(wanted, left);
  return halvern::detail::result_list(left, len_det);
}

bp::list purge(bp::list& ids) { return remove(ids); }
