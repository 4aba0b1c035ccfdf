// The records that cross the tracker's boundary, and the process-wide settings access.
#pragma once

#include <cstdint>
#include <string>

#include <opencv2/core.hpp>

#include <Halvern/tracker_settings.h>

namespace Tracker {

// Output status of a track.
constexpr int32_t STATUS_TRACKING = 16;  // following its object
constexpr int32_t STATUS_SEARCHING = 8;  // lost, being searched for
constexpr int32_t STATUS_LOST = 0;       // lost for good

// A borrowed view of one frame: `height` rows of `width` 8-bit BGR pixels, continuous.
// The caller keeps the buffer alive for the duration of the call that receives it.
struct FrameData {
  uint8_t* data = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  int32_t channels = 0;
};

// One object: a detection handed in, or a track handed out.
// Every field starts defined (zero, empty), so a default record is safe to read.
struct TrackObject {
  int32_t id = 0;
  std::string class_name;
  int32_t age = 0;
  float score = 0.0f;
  cv::Rect rect;  // box in frame pixels
  cv::Mat mask;   // single-channel 8-bit whole-frame mask; non-zero marks the object
  int32_t status = STATUS_LOST;
};

// The tracker's settings (tracker_settings.h lists them with their bounds and their places in
// the list API's configuration list). The member initialisers are the built-in defaults, which
// the process-wide settings hold until the first set_config; set_config and get_config
// exchange the whole record, field by field.
struct Config {
#define HALVERN_CONFIG_FIELD(name, type, initial, bound, index, check) type name = initial;
  HALVERN_TRACKER_SETTINGS(HALVERN_CONFIG_FIELD)
#undef HALVERN_CONFIG_FIELD
};

}  // namespace Tracker

// The estimated camera motion between frames; only `offset` is read (by the recovery search).
struct CameraMotionInfo {
  int32_t mode = 0;
  cv::Point2f offset{0.0f, 0.0f};
  float scale = 1.0f;
};

// Store `config` into the process-wide settings, bounding each value (see track_settings.cpp).
// The settings are shared by every track of every controller; call this only between tracker
// calls, never while a frame is being processed.
void set_config(const Tracker::Config& config);

// Refuses (std::invalid_argument, naming the first such setting) a configuration with a value
// that makes no sense for its setting, such as a negative period; set_config bounds those
// instead.
void check_settings(const Tracker::Config& config);

// Read the process-wide settings into `config`.
void get_config(Tracker::Config& config);
