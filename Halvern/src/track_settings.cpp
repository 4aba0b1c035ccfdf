// Storage of the process-wide track settings, and the bounds applied when they are set.
#include <Halvern/tracker.h>

#include <limits>

#include "track.h"

namespace {

constexpr Tracker::Config kBuiltIn{};  // constant-initialised: no start-up order issue

// A ratio setting bounded to [lo, hi]; NaN takes the lower bound so that every later
// comparison against the setting stays meaningful.
float bounded(float value, float lo, float hi) {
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
// A margin of half the frame or more would leave no process region.
float margin(float value) { return bounded(value, 0.0f, 0.49f); }
// Shares and fractions of frames, which lie in [0, 1].
float unit(float value) { return bounded(value, 0.0f, 1.0f); }
float ratio(float value) { return bounded(value, 0.01f, std::numeric_limits<float>::infinity()); }

}  // namespace

#define HALVERN_DEFINE_STATIC(name, type, initial, bound, index) type Track::name##_ = kBuiltIn.name;
HALVERN_TRACKER_SETTINGS(HALVERN_DEFINE_STATIC)
#undef HALVERN_DEFINE_STATIC

void set_config(const Tracker::Config& c) {
#define HALVERN_SET(name, type, initial, bound, index) Track::name##_ = bound(c.name);
  HALVERN_TRACKER_SETTINGS(HALVERN_SET)
#undef HALVERN_SET
}

void get_config(Tracker::Config& c) {
#define HALVERN_GET(name, type, initial, bound, index) c.name = Track::name##_;
  HALVERN_TRACKER_SETTINGS(HALVERN_GET)
#undef HALVERN_GET
}
