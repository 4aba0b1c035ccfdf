// Reading and writing the list API's flat record lists.
#include "record_list.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include <boost/python/extract.hpp>
#include <boost/python/object.hpp>

#include <Halvern/trackerapi.h>

namespace bp = boost::python;

namespace halvern::detail {

namespace {

// What each of a record's ten elements is, for the errors of a wrong type.
constexpr const char* kElementNames[kRecordElements] = {
    "id (an int)",     "class name (a str)", "age (an int)",
    "score (a float)", "box x (an int)",     "box y (an int)",
    "width (an int)",  "height (an int)",    "mask (an H x W uint8 NumPy array)",
    "status (an int)"};

// Element k of record i (k < 10). An element of the wrong type is a TypeError naming the
// element, its record and what it should be (Boost.Python's own text names only a C++ type).
template <typename T>
T element(const bp::list& list, const ListHeader& header, int32_t i, int32_t k) {
  const int64_t index = 2 + int64_t{i} * header.stride + k;
  const bp::object item = list[index];
  bp::extract<T> value(item);
  if (!value.check()) {
    const std::string message = "record list element " + std::to_string(index) + ", the " + kElementNames[k] +
                                " of record " + std::to_string(i) + ", is a " + Py_TYPE(item.ptr())->tp_name;
    PyErr_SetString(PyExc_TypeError, message.c_str());
    bp::throw_error_already_set();
  }
  return value();
}

}  // namespace

ListHeader read_header(const bp::list& list) {
  const ListHeader header{bp::extract<int32_t>(list[0]), bp::extract<int32_t>(list[1])};
  const int64_t held = static_cast<int64_t>(bp::len(list)) - 2;  // elements after the header
  const auto refuse = [&](const std::string& why) {
    throw std::invalid_argument("record list [" + std::to_string(header.count) + ", " +
                                std::to_string(header.stride) + ", ...] of " + std::to_string(held + 2) +
                                " elements: " + why);
  };
  if (header.stride < 0) refuse("the record stride (element 1) must not be negative");
  if (header.stride > kMaxStride)
    refuse("the record stride (element 1) must be at most " + std::to_string(kMaxStride));
  if (header.count > 0 && header.stride > kRecordElements && header.stride > held)
    refuse("a record stride (element 1) above " + std::to_string(kRecordElements) +
           " must not be wider than the " + std::to_string(held) + " elements after the header");
  if (header.stride == 0 && header.count > held)
    refuse(
        "with a record stride (element 1) of 0 the record count (element 0) must not "
        "exceed the " +
        std::to_string(held) + " elements after the header");
  return header;
}

int32_t read_id(const bp::list& list, const ListHeader& header, int32_t i) {
  return element<int32_t>(list, header, i, 0);
}

Tracker::TrackObject read_record(const bp::list& list, const ListHeader& header, int32_t i, bool with_mask) {
  Tracker::TrackObject r;
  r.id = element<int32_t>(list, header, i, 0);
  r.class_name = element<std::string>(list, header, i, 1);
  r.age = element<int32_t>(list, header, i, 2);
  r.score = static_cast<float>(element<double>(list, header, i, 3));
  r.rect.x = element<int>(list, header, i, 4);
  r.rect.y = element<int>(list, header, i, 5);
  r.rect.width = element<int>(list, header, i, 6);
  r.rect.height = element<int>(list, header, i, 7);
  if (with_mask) r.mask = element<cv::Mat>(list, header, i, 8);
  r.status = element<int32_t>(list, header, i, 9);
  return r;
}

bp::list result_list(std::vector<Tracker::TrackObject>& records, int32_t stride) {
  const int32_t written = std::max(stride, kRecordElements);
  bp::list out;
  out.append(static_cast<int64_t>(records.size()));
  out.append(written);
  for (Tracker::TrackObject& r : records) {
    out.append(r.id);
    out.append(r.class_name);
    out.append(r.age);
    out.append(static_cast<double>(r.score));
    out.append(r.rect.x);
    out.append(r.rect.y);
    out.append(r.rect.width);
    out.append(r.rect.height);
    out.append(r.mask.empty() ? bp::object() : bp::object(ReleasedMat{std::move(r.mask)}));
    out.append(r.status);
    for (int32_t k = kRecordElements; k < written; ++k) out.append(bp::object());
  }
  return out;
}

}  // namespace halvern::detail
