// One element of a list API argument, read as the C++ type it stands for. An element of the
// wrong type is a Python TypeError that names the element, what it takes and what it got:
// Boost.Python's own text names only C++ types, which say nothing to a Python caller.
#pragma once

#include <Python.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>

#include <boost/python/errors.hpp>
#include <boost/python/extract.hpp>
#include <boost/python/list.hpp>
#include <boost/python/object.hpp>

namespace halvern::detail {

// What an element read as T must be, in Python's words.
template <typename T>
constexpr const char* kind_of() {
  if constexpr (std::is_same_v<T, bool>) return "a bool";
  if constexpr (std::is_floating_point_v<T>) return "a float";
  if constexpr (std::is_same_v<T, std::string>) return "a str";
  static_assert(std::is_integral_v<T> || std::is_floating_point_v<T> || std::is_same_v<T, std::string>,
                "name what the element takes");
  return "an int";
}

// Raises the TypeError "<element> must be <expected>, not <type of got>".
[[noreturn]] inline void refuse_element(const std::string& element, const char* expected,
                                        const boost::python::object& got) {
  const std::string message = element + " must be " + expected + ", not " + Py_TYPE(got.ptr())->tp_name;
  PyErr_SetString(PyExc_TypeError, message.c_str());
  throw boost::python::error_already_set();
}

// Element `index` of `list` as T. `element()`, called only for the error, names it; `expected`
// says what it takes. A float is read as a double and brought into float's range (a double
// beyond it has no float value; NaN stays NaN). An index past the list's end is Python's
// IndexError.
template <typename T, typename NameOf>
T list_element(const boost::python::list& list, int64_t index, const NameOf& element, const char* expected) {
  const boost::python::object item = list[index];
  using Read = std::conditional_t<std::is_same_v<T, float>, double, T>;
  boost::python::extract<Read> read(item);
  if (!read.check()) refuse_element(element(), expected, item);
  if constexpr (std::is_same_v<T, float>) {
    const double value = read();
    constexpr double kMax = std::numeric_limits<float>::max();
    return static_cast<float>(std::isnan(value) ? value : std::clamp(value, -kMax, kMax));
  } else {
    return read();
  }
}

template <typename T, typename NameOf>
T list_element(const boost::python::list& list, int64_t index, const NameOf& element) {
  return list_element<T>(list, index, element, kind_of<T>());
}

}  // namespace halvern::detail
