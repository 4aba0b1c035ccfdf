// The settings table of tracker_settings.h as Python values.
#include "settings_table.h"

#include <array>
#include <charconv>
#include <cstdint>

#include <boost/python.hpp>

#include <Halvern/tracker_settings.h>

namespace {

namespace bp = boost::python;

bp::object python_type(PyTypeObject* type) {
  return bp::object(bp::handle<>(bp::borrowed(reinterpret_cast<PyObject*>(type))));
}

template <typename T>
struct Setting;

template <>
struct Setting<bool> {
  static bp::object type() { return python_type(&PyBool_Type); }
  static bp::object value(bool v) { return bp::object(v); }
};

template <>
struct Setting<int32_t> {
  static bp::object type() { return python_type(&PyLong_Type); }
  static bp::object value(int32_t v) { return bp::object(v); }
};

template <>
struct Setting<float> {
  static bp::object type() { return python_type(&PyFloat_Type); }
  // The double written as the float's shortest decimal: 0.1f is 0.1, as Python code would
  // write it, not 0.10000000149011612. create reads it back as the same float.
  static bp::object value(float v) {
    std::array<char, 32> text{};
    const auto written = std::to_chars(text.data(), text.data() + text.size(), v);
    double shortest = v;
    std::from_chars(text.data(), written.ptr, shortest);
    return bp::object(shortest);
  }
};

template <>
struct Setting<double> {
  static bp::object type() { return python_type(&PyFloat_Type); }
  static bp::object value(double v) { return bp::object(v); }
};

}  // namespace

bp::list settings_table() {
  bp::list table;
#define HALVERN_TABLE_ROW(name, kind, initial, bound, index, check) \
  table.append(                                                     \
      bp::make_tuple(#name, Setting<kind>::type(), Setting<kind>::value(initial), #bound, index, #check));
  HALVERN_TRACKER_SETTINGS(HALVERN_TABLE_ROW)
#undef HALVERN_TABLE_ROW
  return table;
}
