// Storage of the process-wide track settings, and the bounds applied when they are set.
#include <Halvern/tracker.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>

#include "track.h"

namespace {

constexpr Tracker::Config kBuiltIn{};  // constant-initialised: no start-up order issue

// A ratio setting bounded to [lo, hi]; NaN takes the lower bound so that every later
// comparison against the setting stays meaningful.
template <typename T>
T bounded(T value, T lo, T hi) {
  if (!(value > lo)) return lo;
  return value > hi ? hi : value;
}

// The bounds named in tracker_settings.h.
template <typename T>
T keep(T value) {
  return value;  // any value: a negative min_obj_size, for one, never drops a track
}
int32_t at_least_one(int32_t value) { return value < 1 ? 1 : value; }
int32_t at_least_zero(int32_t value) { return value < 0 ? 0 : value; }
double at_least_zero(double value) { return bounded(value, 0.0, std::numeric_limits<double>::infinity()); }
// A margin of half the frame or more would leave no process region.
float margin(float value) { return bounded(value, 0.0f, 0.49f); }
// Shares and fractions of frames, which lie in [0, 1].
template <typename T>
T unit(T value) {
  return bounded<T>(value, 0, 1);
}
float ratio(float value) { return bounded(value, 0.01f, std::numeric_limits<float>::infinity()); }

// The values of a setting that make sense, by the check named in tracker_settings.h: the text
// that completes "NAME must be ...", or nullptr for a value that is fine.
template <typename T>
const char* any_check(T) {
  return nullptr;
}
template <typename T>
const char* at_least_zero_check(T v) {
  return v >= 0 ? nullptr : "at least 0";
}
template <typename T>
const char* at_least_one_check(T v) {
  return v >= 1 ? nullptr : "at least 1";
}
template <typename T>
const char* unit_check(T v) {
  return v >= 0 && v <= 1 ? nullptr : "within 0 to 1";
}
template <typename T>
const char* open_unit_check(T v) {
  return v > 0 && v <= 1 ? nullptr : "above 0 and at most 1";
}
template <typename T>
const char* margin_check(T v) {
  return v >= 0 && v <= T(0.49) ? nullptr : "within 0 to 0.49";
}
template <typename T>
const char* number_check(T v) {
  return std::isnan(static_cast<double>(v)) ? "a number (not NaN)" : nullptr;
}

template <typename T>
std::string shown(T value) {
  std::ostringstream text;
  if constexpr (std::is_same_v<T, bool>) {
    text << (value ? "True" : "False");
  } else {
    text << value;
  }
  return text.str();
}

}  // namespace

#define HALVERN_DEFINE_STATIC(name, type, initial, bound, index, check) type Track::name##_ = kBuiltIn.name;
HALVERN_TRACKER_SETTINGS(HALVERN_DEFINE_STATIC)
#undef HALVERN_DEFINE_STATIC

void set_config(const Tracker::Config& c) {
#define HALVERN_SET(name, type, initial, bound, index, check) Track::name##_ = bound(c.name);
  HALVERN_TRACKER_SETTINGS(HALVERN_SET)
#undef HALVERN_SET
}

void check_settings(const Tracker::Config& c) {
#define HALVERN_CHECK(name, type, initial, bound, index, check) \
  if (const char* wanted = check##_check(c.name))               \
    throw std::invalid_argument(std::string(#name) + " must be " + wanted + ", not " + shown(c.name));
  HALVERN_TRACKER_SETTINGS(HALVERN_CHECK)
#undef HALVERN_CHECK
}

void get_config(Tracker::Config& c) {
#define HALVERN_GET(name, type, initial, bound, index, check) c.name = Track::name##_;
  HALVERN_TRACKER_SETTINGS(HALVERN_GET)
#undef HALVERN_GET
}
