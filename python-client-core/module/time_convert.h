// Time points as naive local datetimes, under one process-wide lock around the C library.
#pragma once

#include <pybind11/pybind11.h>

#include "value.h"

namespace lorengraph::py_values {

// datetime.datetime (fields as local time, tzinfo ignored), datetime.date (local midnight)
// or datetime.time (that local time on 1970-01-01). False for any other object.
bool load_time_point(pybind11::handle src, time_point_t& out);

// A naive local datetime, rounded down to whole microseconds.
pybind11::object time_point_to_python(time_point_t tp);

// The same for milliseconds since the epoch as the wire carries them, over the whole range of
// Python's datetime (a time point holds only 1677 to 2262). A date that the system's local
// time cannot represent raises RuntimeError "Unable to represent system_clock in local time",
// one beyond Python's years 1 to 9999 Python's ValueError.
pybind11::object millis_to_python(std::int64_t millis);

// The same, for callers that make many: the datetime C API is looked up once, when one of
// these is made (under the GIL), not for each datetime.
class LocalDatetimes {
 public:
  LocalDatetimes();
  pybind11::object from_millis(std::int64_t millis) const;
};

}  // namespace lorengraph::py_values
