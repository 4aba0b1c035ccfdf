// The list API over the process-wide controller.
//
// A call reads its whole list before it changes anything, so a list that fails to read (short,
// or an element of the wrong type) leaves the tracker, the id watermark and the stride as they
// were. The matrices handed to the controller own no Python buffer: the arrays stay referenced
// by this thread until the call returns, and the worker threads never release or allocate one.
#include <Halvern/trackerapi.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include <boost/python/extract.hpp>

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
  if (!p_controller) throw std::runtime_error("Controller not initialized");
  return *p_controller;
}

// The soft condition of an empty detection list: reported, not raised.
bool is_empty(const bp::list& detections) {
  if (bp::len(detections) > 0) return false;
  std::cerr << "List of dets has size <= 0" << std::endl;
  return true;
}

// init and add: the records above the watermark, then the controller operation `seed`.
void seed_tracks(const cv::Mat& frame, const bp::list& detections,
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
  if (accepted.empty()) return;
  (c.*seed)(pixels.data(), accepted);
  obj_index = last;  // only once the tracks exist: refused seeds leave their ids usable
}

std::vector<int> read_ids(const bp::list& ids) {
  std::vector<int> out;
  const auto n = bp::len(ids);
  for (decltype(bp::len(ids)) i = 0; i < n; ++i) out.push_back(bp::extract<int>(ids[i]));
  return out;
}

// One element of the configuration list as the setting's type. A float is read as a double
// and brought into float's range first (a double beyond it has no float value); the setting's
// own bound then applies.
template <typename T>
T read_setting(const bp::object& element) {
  if constexpr (std::is_same_v<T, float>) {
    const double value = bp::extract<double>(element);
    constexpr double kMax = std::numeric_limits<float>::max();
    return static_cast<float>(std::isnan(value) ? value : std::clamp(value, -kMax, kMax));
  } else
    return bp::extract<T>(element);
}

// The settings from the configuration list, on top of the defaults: elements 0 to 11 are
// required (a shorter list raises IndexError), later ones are read where the list has them.
Tracker::Config read_config(const bp::list& config) {
  constexpr int kListed = 0
#define HALVERN_COUNT_LISTED(name, type, initial, bound, index) +(index >= 0 ? 1 : 0)
      HALVERN_TRACKER_SETTINGS(HALVERN_COUNT_LISTED);
#undef HALVERN_COUNT_LISTED
  const int given = static_cast<int>(std::min<ssize_t>(bp::len(config), kListed));
  const int elements = std::max(Tracker::kRequiredConfigElements, given);
  Tracker::Config c;
  for (int i = 0; i < elements; ++i) {  // in list order, so the first bad element is reported
#define HALVERN_READ_LISTED(name, type, initial, bound, index) \
  if (i == index) c.name = read_setting<type>(config[i]);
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

void init(const cv::Mat& frame, bp::list& detections) { seed_tracks(frame, detections, &Controller::init); }

void add(const cv::Mat& frame, bp::list& detections) { seed_tracks(frame, detections, &Controller::add); }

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
