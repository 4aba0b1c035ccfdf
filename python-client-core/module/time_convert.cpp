#include "time_convert.h"

#include <datetime.h>

#include <ctime>
#include <limits>
#include <mutex>
#include <stdexcept>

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

bool ask_local_time(std::int64_t seconds, CivilTime& out) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm fields{};
  if (localtime_r(&t, &fields) == nullptr) return false;
  out = CivilTime{fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday,
                  fields.tm_hour,        fields.tm_min,     fields.tm_sec};
  return true;
}

// The system's local time of `seconds`. Asking the C library costs far more than the rest of
// a conversion, so the UTC offset is kept for the current quarter hour (zones change their
// offset only at whole quarter hours) and reused when the quarter hour starts and ends with
// the same offset. Checking a quarter hour takes two questions, so it is done only for the
// second time in a row that falls into it; scattered times take one question each. Only
// local_datetime calls it, which holds the GIL to make its object: the GIL guards the cache.
bool local_time(std::int64_t seconds, CivilTime& out) {
  constexpr std::int64_t kBucket = 900;
  struct Cache {
    std::int64_t bucket = INT64_MIN;
    long offset = 0;
    std::int64_t last_bucket = INT64_MIN;  // of the previous time asked for
  };
  static Cache cache;
  const std::int64_t bucket = (seconds >= 0 ? seconds : seconds - (kBucket - 1)) / kBucket;
  if (cache.bucket != bucket && cache.last_bucket != bucket) {
    cache.last_bucket = bucket;
    return ask_local_time(seconds, out);
  }
  if (cache.bucket != bucket) {
    const auto first = static_cast<std::time_t>(bucket * kBucket);
    long at_first, at_last;
    if (!utc_offset(first, at_first) || !utc_offset(first + kBucket - 1, at_last)) return false;
    // The offset changes inside: ask for this second alone.
    if (at_first != at_last) return ask_local_time(seconds, out);
    cache.bucket = bucket;
    cache.offset = at_first;
  }
  const std::int64_t local = seconds + cache.offset;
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

py::object local_datetime(std::int64_t seconds, int microseconds) {
  ensure_datetime_api();
  CivilTime local;
  if (!local_time(seconds, local)) throw py::cast_error("Unable to represent system_clock in local time");
  PyObject* result = PyDateTime_FromDateAndTime(local.year, local.month, local.day, local.hour, local.minute,
                                                local.second, microseconds);
  if (!result) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(result);
}

}  // namespace

py::object time_point_to_python(time_point_t tp) {
  const SplitTime t = split_time(tp.time_since_epoch().count(), kNanosPerSecond);
  return local_datetime(t.seconds, static_cast<int>(t.rest / kNanosPerMicro));
}

py::object millis_to_python(std::int64_t millis) {
  constexpr std::int64_t kMillisPerSecond = 1000;
  const SplitTime t = split_time(millis, kMillisPerSecond);
  return local_datetime(t.seconds, static_cast<int>(t.rest * kNanosPerMicro));
}

}  // namespace lorengraph::py_values
