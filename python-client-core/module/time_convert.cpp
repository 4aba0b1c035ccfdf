#include "time_convert.h"

#include <datetime.h>

#include <algorithm>
#include <ctime>
#include <iterator>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace py = pybind11;

namespace lorengraph::py_values {

namespace {

constexpr std::int64_t kNanosPerSecond = 1000000000;
constexpr std::int64_t kNanosPerMicro = 1000;

// mktime reads the process's time-zone state.
std::mutex& local_time_mutex() {
  static std::mutex mutex;
  return mutex;
}

void ensure_datetime_api() {
  if (!PyDateTimeAPI) {
    PyDateTime_IMPORT;
    if (!PyDateTimeAPI) throw py::error_already_set();
  }
}

// Days since 1970-01-01 of a proleptic Gregorian date (month 1 to 12).
std::int64_t days_from_civil(std::int64_t year, int month, int day) {
  year -= month <= 2;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const std::int64_t yoe = year - era * 400;
  const std::int64_t doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// The system's UTC offset at `t`, in seconds east; false when it cannot represent `t`.
bool utc_offset(std::time_t t, long& offset) {
  std::tm fields{};
  if (localtime_r(&t, &fields) == nullptr) return false;
  offset = fields.tm_gmtoff;
  return true;
}

// The instant whose local time is `local` (the local fields counted as seconds since
// 1970-01-01), when exactly one instant has it. mktime finds the same instant, but glibc's
// mktime rereads the time-zone file's status on every call, which costs some twenty times
// more than these few localtime_r calls. A second instant with the same local time would
// lie behind a change of offset within a day (no zone moves its clock further), so equal
// offsets a day either side rule it out; in a gap or an overlap mktime decides.
bool unique_instant(std::int64_t local, std::time_t& out) {
  constexpr std::int64_t kDay = 86400;
  long guess, offset, before, after;
  if (!utc_offset(static_cast<std::time_t>(local), guess)) return false;
  const auto instant = static_cast<std::time_t>(local - guess);
  if (!utc_offset(instant, offset) || offset != guess) return false;
  if (!utc_offset(instant - kDay, before) || !utc_offset(instant + kDay, after)) return false;
  if (before != offset || after != offset) return false;
  out = instant;
  return true;
}

// Local date and time fields (in their normal ranges) to seconds since the epoch, as
// mktime gives them with daylight saving left for the system to decide.
std::time_t local_fields_to_time(std::tm fields) {
  const std::int64_t local =
      days_from_civil(fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday) * 86400 +
      fields.tm_hour * 3600 + fields.tm_min * 60 + fields.tm_sec;
  std::lock_guard<std::mutex> lock(local_time_mutex());
  std::time_t instant;
  if (unique_instant(local, instant)) return instant;
  fields.tm_isdst = -1;
  return std::mktime(&fields);
}

time_point_t make_time_point(std::time_t seconds, int microseconds) {
  // Years far from 1970 do not fit in 64-bit nanoseconds; refuse them rather than wrap.
  constexpr std::int64_t kMaxSeconds = std::numeric_limits<std::int64_t>::max() / kNanosPerSecond - 1;
  if (seconds > kMaxSeconds || seconds < -kMaxSeconds) {
    throw std::overflow_error("datetime is outside the range of a 64-bit nanosecond time point");
  }
  const std::int64_t nanos = static_cast<std::int64_t>(seconds) * kNanosPerSecond +
                             static_cast<std::int64_t>(microseconds) * kNanosPerMicro;
  return time_point_t(std::chrono::nanoseconds(nanos));
}

struct CivilTime {
  int year, month, day, hour, minute, second;
};

// Days since 1970-01-01 to a proleptic Gregorian date.
void civil_from_days(std::int64_t days, CivilTime& t) {
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t doe = days - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  t.year = static_cast<int>(yoe + era * 400 + (month <= 2));
  t.month = static_cast<int>(month);
  t.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
}

// Spans of time over which the system's UTC offset does not change, learnt from the C library
// and kept, so that a time inside one needs no question at all. A span is found around a time
// by asking for the offset every kStep seconds up to kReach steps either way; where it differs,
// halving the step finds the very second the offset changes, so the span ends exactly there.
// This relies on a zone never changing its offset twice within kStep (the tz database's
// closest changes are four days apart; kStep is six hours). Spans that meet or overlap with
// the same offset are joined, so that dates arriving over a period grow one span to the
// whole time between two changes. Finding a span costs some ninety questions: it is done only
// while the spans found so far have answered enough times to pay for it (kBuildCost credits,
// one per answer, one per miss), so that times scattered beyond every span cost at most about
// twice one question each. Only local_datetime calls it, which holds the GIL to make its
// object: the GIL guards the spans.
class OffsetSpans {
 public:
  // The UTC offset at `t`; false when the system cannot represent `t`.
  bool offset_at(std::int64_t t, long& offset) {
    if (last_ < spans_.size() && spans_[last_].holds(t)) return hit(last_, offset);
    const auto after = std::upper_bound(spans_.begin(), spans_.end(), t,
                                        [](std::int64_t v, const Span& s) { return v < s.first; });
    if (after != spans_.begin() && std::prev(after)->holds(t)) {
      return hit(static_cast<std::size_t>(std::prev(after) - spans_.begin()), offset);
    }
    if (!ask(t, offset)) return false;
    if (credit_ < kBuildCost) {
      ++credit_;
      return true;
    }
    credit_ -= kBuildCost;
    add(find_span(t, offset));
    return true;
  }

 private:
  struct Span {
    std::int64_t first, last;  // both inside
    long offset;
    bool holds(std::int64_t t) const { return first <= t && t <= last; }
  };
  static constexpr std::int64_t kStep = 6 * 3600;
  static constexpr int kReach = 32;  // steps either way: eight days
  static constexpr std::int64_t kBuildCost = 2 * kReach + 40;
  static constexpr std::size_t kMaxSpans = 64;

  static bool ask(std::int64_t t, long& offset) { return utc_offset(static_cast<std::time_t>(t), offset); }

  bool hit(std::size_t index, long& offset) {
    last_ = index;
    offset = spans_[index].offset;
    if (credit_ < 4 * kBuildCost) ++credit_;
    return true;
  }

  // The last second from `t` in `direction` (+1 or -1) with offset `offset`, within reach.
  static std::int64_t edge(std::int64_t t, long offset, std::int64_t direction) {
    std::int64_t same = t;
    for (int i = 0; i < kReach; ++i) {
      const std::int64_t probe = same + direction * kStep;
      long at;
      if (ask(probe, at) && at == offset) {
        same = probe;
        continue;
      }
      // One change between `same` and `probe`: halve the distance down to the second.
      std::int64_t other = probe;
      while (other - same > 1 || same - other > 1) {
        const std::int64_t middle = same + (other - same) / 2;
        if (ask(middle, at) && at == offset) {
          same = middle;
        } else {
          other = middle;
        }
      }
      return same;
    }
    return same;
  }

  static Span find_span(std::int64_t t, long offset) {
    return Span{edge(t, offset, -1), edge(t, offset, +1), offset};
  }

  // Keeps the spans sorted and apart: a span that meets or overlaps one with the same offset
  // is joined with it (two spans with different offsets never overlap).
  void add(Span span) {
    if (spans_.size() >= kMaxSpans) spans_.clear();
    auto at = std::upper_bound(spans_.begin(), spans_.end(), span.first,
                               [](std::int64_t v, const Span& s) { return v < s.first; });
    at = spans_.insert(at, span);
    if (at != spans_.begin()) {
      const auto before = std::prev(at);
      if (before->offset == at->offset && before->last + 1 >= at->first) {
        before->last = std::max(before->last, at->last);
        at = std::prev(spans_.erase(at));
      }
    }
    while (std::next(at) != spans_.end()) {
      const auto next = std::next(at);
      if (next->offset != at->offset || at->last + 1 < next->first) break;
      at->last = std::max(at->last, next->last);
      spans_.erase(next);
    }
    last_ = static_cast<std::size_t>(at - spans_.begin());
  }

  std::vector<Span> spans_;
  std::size_t last_ = 0;
  std::int64_t credit_ = 4 * kBuildCost;
};

// The system's local time of `seconds`.
bool local_time(std::int64_t seconds, CivilTime& out) {
  static OffsetSpans spans;
  long offset;
  if (!spans.offset_at(seconds, offset)) return false;
  const std::int64_t local = seconds + offset;
  const std::int64_t days = (local >= 0 ? local : local - 86399) / 86400;
  const std::int64_t of_day = local - days * 86400;
  civil_from_days(days, out);
  out.hour = static_cast<int>(of_day / 3600);
  out.minute = static_cast<int>(of_day / 60 % 60);
  out.second = static_cast<int>(of_day % 60);
  return true;
}

}  // namespace

bool load_time_point(py::handle src, time_point_t& out) {
  ensure_datetime_api();
  PyObject* obj = src.ptr();
  std::tm fields{};
  int microseconds = 0;
  if (PyDateTime_Check(obj)) {
    fields.tm_year = PyDateTime_GET_YEAR(obj) - 1900;
    fields.tm_mon = PyDateTime_GET_MONTH(obj) - 1;
    fields.tm_mday = PyDateTime_GET_DAY(obj);
    fields.tm_hour = PyDateTime_DATE_GET_HOUR(obj);
    fields.tm_min = PyDateTime_DATE_GET_MINUTE(obj);
    fields.tm_sec = PyDateTime_DATE_GET_SECOND(obj);
    microseconds = PyDateTime_DATE_GET_MICROSECOND(obj);
  } else if (PyDate_Check(obj)) {
    fields.tm_year = PyDateTime_GET_YEAR(obj) - 1900;
    fields.tm_mon = PyDateTime_GET_MONTH(obj) - 1;
    fields.tm_mday = PyDateTime_GET_DAY(obj);
  } else if (PyTime_Check(obj)) {
    fields.tm_year = 70;
    fields.tm_mday = 1;
    fields.tm_hour = PyDateTime_TIME_GET_HOUR(obj);
    fields.tm_min = PyDateTime_TIME_GET_MINUTE(obj);
    fields.tm_sec = PyDateTime_TIME_GET_SECOND(obj);
    microseconds = PyDateTime_TIME_GET_MICROSECOND(obj);
  } else {
    return false;
  }
  out = make_time_point(local_fields_to_time(fields), microseconds);
  return true;
}

namespace {

// `count` units split into whole seconds and the rest, both rounded down (also before 1970).
struct SplitTime {
  std::int64_t seconds;
  std::int64_t rest;
};

SplitTime split_time(std::int64_t count, std::int64_t per_second) {
  SplitTime t{count / per_second, count % per_second};
  if (t.rest < 0) {
    t.rest += per_second;
    t.seconds -= 1;
  }
  return t;
}

// The datetime C API is looked up by the caller, once.
py::object local_datetime(std::int64_t seconds, int microseconds) {
  CivilTime local;
  if (!local_time(seconds, local)) throw py::cast_error("Unable to represent system_clock in local time");
  PyObject* result = PyDateTime_FromDateAndTime(local.year, local.month, local.day, local.hour, local.minute,
                                                local.second, microseconds);
  if (!result) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(result);
}

}  // namespace

py::object time_point_to_python(time_point_t tp) {
  ensure_datetime_api();
  const SplitTime t = split_time(tp.time_since_epoch().count(), kNanosPerSecond);
  return local_datetime(t.seconds, static_cast<int>(t.rest / kNanosPerMicro));
}

LocalDatetimes::LocalDatetimes() { ensure_datetime_api(); }

py::object LocalDatetimes::from_millis(std::int64_t millis) const {
  constexpr std::int64_t kMillisPerSecond = 1000;
  const SplitTime t = split_time(millis, kMillisPerSecond);
  return local_datetime(t.seconds, static_cast<int>(t.rest * kNanosPerMicro));
}

py::object millis_to_python(std::int64_t millis) { return LocalDatetimes().from_millis(millis); }

}  // namespace lorengraph::py_values
