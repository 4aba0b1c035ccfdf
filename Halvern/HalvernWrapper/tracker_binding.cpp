// _halvern_py.Tracker: the detection tracker with NumPy in and out, and its settings as keyword
// arguments.
#include "tracker_binding.h"

#include "numpy_api.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/python.hpp>
#include <boost/python/raw_function.hpp>

#include <Halvern/object_tracker.h>
#include <Halvern/tracker_settings.h>

#include "expose.h"
#include "gil.h"
#include "halvern_docstrings.h"
#include "new_table.h"

namespace {

namespace bp = boost::python;

// A keyword setting read as its setting's type: a bool only from a bool, an int from an int
// (not a bool), a float from any real number.
template <typename T>
T read_keyword(const char* name, PyObject* value) {
  // The type's name is taken before any check, so each TypeError below can say what was given,
  // such as "str" or "float".
  const std::string given = Py_TYPE(value)->tp_name;
  if constexpr (std::is_same_v<T, bool>) {
    if (!PyBool_Check(value))
      raise_python_error(PyExc_TypeError, std::string(name) + " takes a bool, not " + given);
    // True and False are single objects in Python, so comparing the pointer with Py_True gives the
    // value once PyBool_Check has passed.
    return value == Py_True;
  } else if constexpr (std::is_same_v<T, int32_t>) {
    // bool is a subclass of int in Python, so PyLong_Check alone would take True as 1; the bool
    // test comes first so that an int setting given True raises TypeError.
    if (PyBool_Check(value) || !PyLong_Check(value))
      raise_python_error(PyExc_TypeError, std::string(name) + " takes an int, not " + given);
    // An int too large for 64 bits gives -1 with OverflowError set; one that fits in 64 bits but
    // not 32, such as 2147483648, fails the range test instead, and both raise the same
    // ValueError.
    const long long v = PyLong_AsLongLong(value);
    if (PyErr_Occurred() || v < INT32_MIN || v > INT32_MAX) {
      // Clears the OverflowError that PyLong_AsLongLong may have set, before the ValueError is
      // raised.
      PyErr_Clear();
      raise_python_error(PyExc_ValueError, std::string(name) + " must lie within -2147483648 to 2147483647");
    }
    return static_cast<int32_t>(v);
  } else {
    // A float setting takes an int too, so 3 becomes 3.0, but never a bool.
    if (PyBool_Check(value) || !(PyFloat_Check(value) || PyLong_Check(value)))
      raise_python_error(PyExc_TypeError, std::string(name) + " takes a number, not " + given);
    // PyFloat_AsDouble sets OverflowError for an int beyond the range of a double; the next line
    // raises that Python error as it stands.
    const double v = PyFloat_AsDouble(value);
    if (PyErr_Occurred()) bp::throw_error_already_set();
    // For a float setting the double is narrowed to the nearest float, so 0.1 is stored as 0.1f.
    return static_cast<T>(v);
  }
}

// Comma-separated names in the order of HALVERN_TRACKER_SETTINGS, built only for the
// unknown-setting message; only the first name gets no separator, so two settings give "a, b".
std::string known_settings() {
  std::string names;
#define HALVERN_NAME(name, type, initial, bound, index, check) \
  names += (names.empty() ? "" : ", ") + std::string(#name);
  HALVERN_TRACKER_SETTINGS(HALVERN_NAME)
#undef HALVERN_NAME
  return names;
}

}  // namespace

// Starts from a default Config, so a setting not named keeps its default and each keyword
// overwrites only its own field.
Tracker::Config tracker_settings(const bp::dict& keywords) {
  Tracker::Config config;
  const bp::list names = keywords.keys();
  for (bp::ssize_t i = 0; i < bp::len(names); ++i) {
    // Keys from **settings are always strings; a dictionary passed straight as track_video's
    // settings may hold other keys, and then Boost.Python's extraction raises TypeError.
    const std::string name = bp::extract<std::string>(names[i]);
    PyObject* value = bp::object(keywords[names[i]]).ptr();
    bool known = false;
// Expands to one if per table row, each comparing the key with that row's stringified name; a
// match reads the value with the row's type into the field of that name and marks the key known.
#define HALVERN_READ(setting, type, initial, bound, index, check) \
  if (name == #setting) {                                         \
    config.setting = read_keyword<type>(#setting, value);         \
    known = true;                                                 \
  }
    HALVERN_TRACKER_SETTINGS(HALVERN_READ)
#undef HALVERN_READ
    if (!known)
      raise_python_error(PyExc_TypeError, "unknown setting '" + name + "' (known: " + known_settings() + ")");
  }
  return config;
}

namespace {

// The target of _construct: make_constructor makes the returned shared_ptr the holder of the new
// Python object.
std::shared_ptr<halvern::ObjectTracker> make_tracker(const bp::dict& keywords) {
  return std::make_shared<halvern::ObjectTracker>(tracker_settings(keywords));
}

// Tracker(**settings): keywords only. The object itself is made by _construct, which takes the
// settings as one dictionary.
bp::object construct(bp::tuple args, bp::dict keywords) {
  // args[0] is the object being initialised, so any positional setting makes the length exceed 1;
  // Tracker(5) gives 2.
  if (bp::len(args) != 1)
    raise_python_error(PyExc_TypeError, "Tracker() takes its settings as keywords only");
  // Passes the keyword dictionary to _construct as one argument, where make_tracker reads it
  // through tracker_settings.
  return args[0].attr("_construct")(keywords);
}

// Both numbers are the same zero-based row index: row 3 gives "detection 3 (row 3)".
std::string detection_text(npy_intp row) {
  return "detection " + std::to_string(row) + " (row " + std::to_string(row) + ")";
}

// The detections array: N x 5 or N x 6 numbers (x1, y1, x2, y2, score[, class]); any empty
// array is no detection.
std::vector<halvern::DetectedBox> read_detections(PyObject* given) {
  // Any array-like, lists included, is converted into a C-contiguous double array; FORCECAST lets
  // int or float32 input through. The result is a new reference, or null with a Python error set.
  PyObject* array = PyArray_FROMANY(given, NPY_DOUBLE, 0, 0, NPY_ARRAY_CARRAY_RO | NPY_ARRAY_FORCECAST);
  if (array == nullptr) bp::throw_error_already_set();
  // The handle owns the new reference, so the array is released on every exit, the raises below
  // included.
  const bp::handle<> hold(array);
  auto* a = reinterpret_cast<PyArrayObject*>(array);
  std::vector<halvern::DetectedBox> boxes;
  // Size is tested before shape, so shape (0,), (0, 5) and even (0, 3) all mean no detection.
  if (PyArray_SIZE(a) == 0) return boxes;
  // An array that is not 2-D gets 0 columns and is refused: a 1-D array of five numbers is not
  // read as one detection.
  const int columns = PyArray_NDIM(a) == 2 ? static_cast<int>(PyArray_DIM(a, 1)) : 0;
  if (columns != 5 && columns != 6) {
    std::string shape;
    for (int d = 0; d < PyArray_NDIM(a); ++d) shape += (d ? ", " : "") + std::to_string(PyArray_DIM(a, d));
    raise_python_error(
        PyExc_ValueError,
        "detections must be an N x 5 or N x 6 array (x1, y1, x2, y2, score[, class]), not (" + shape + ")");
  }
  const npy_intp rows = PyArray_DIM(a, 0);
  // The CARRAY flag guarantees rows lie back to back, so row r starts r * columns values in.
  const auto* values = static_cast<const double*>(PyArray_DATA(a));
  boxes.reserve(static_cast<size_t>(rows));
  for (npy_intp r = 0; r < rows; ++r) {
    const double* v = values + r * columns;
    for (int c = 0; c < columns; ++c)
      if (!std::isfinite(v[c]))
        raise_python_error(PyExc_ValueError, detection_text(r) + " holds a value that is not finite");
    // x2 == x1 or y2 == y1 passes, giving a box of zero width or height.
    if (v[2] < v[0] || v[3] < v[1])
      raise_python_error(PyExc_ValueError,
                         detection_text(r) + " has x2 < x1 or y2 < y1: boxes are x1, y1, x2, y2");
    halvern::DetectedBox d;
    // Corners become origin and size: (10, 20, 50, 80) gives Rect2d(10, 20, 40, 60).
    d.box = cv::Rect2d(v[0], v[1], v[2] - v[0], v[3] - v[1]);
    d.score = v[4];
    // The class is rounded to the nearest integer, so 2.6 gives 3; five columns give class 0.
    d.class_id = columns == 6 ? static_cast<int32_t>(std::lround(v[5])) : 0;
    boxes.push_back(d);
  }
  return boxes;
}

// The frame, 8-bit BGR, or None (no image: boxes only).
cv::Mat read_frame(const bp::object& frame) {
  // None gives an empty Mat, the tracker's input for no image.
  if (frame.is_none()) return {};
  // check() tests whether the conversion to FrameArgument applies without performing it.
  bp::extract<FrameArgument> read(frame);
  if (!read.check())
    raise_python_error(PyExc_TypeError, "frame must be a height x width x 3 uint8 array or None");
  const cv::Mat pixels = read().pixels;
  if (pixels.type() != CV_8UC3 || pixels.dims != 2)
    raise_python_error(PyExc_ValueError, "frame must be a height x width x 3 uint8 array (BGR)");
  return pixels;
}

// One row per confirmed object matched in this frame: x1, y1, x2, y2, id, score, class,
// detection index.
bp::object reported_rows(const std::vector<halvern::ObjectReport>& reports) {
  // Only confirmed reports matched to a detection of this frame are kept, so the row count is
  // known before the table is filled.
  std::vector<const halvern::ObjectReport*> shown;
  for (const auto& r : reports)
    if (r.confirmed() && r.detection >= 0) shown.push_back(&r);
  // The callback writes the rows back to back, row moving 8 values on each time.
  return new_table<double>(shown.size(), 8, [&](double* row) {
    for (const halvern::ObjectReport* r : shown) {
      // The box goes back to corners, x2 = x + width, the same layout read_detections takes.
      const double values[8] = {r->box.x,      r->box.y, r->box.x + r->box.width, r->box.y + r->box.height,
                                double(r->id), r->score, double(r->class_id),     double(r->detection)};
      row = std::copy(values, values + 8, row);
    }
  });
}

bp::object update(halvern::ObjectTracker& tracker, const bp::object& frame, const bp::object& detections) {
  // Both inputs are read while the interpreter lock is held, as they touch Python objects; a bad
  // frame or array raises before the tracker changes state.
  const cv::Mat pixels = read_frame(frame);
  const std::vector<halvern::DetectedBox> boxes = read_detections(detections.ptr());
  const std::vector<halvern::ObjectReport>* reports = nullptr;
  {
    PyAllowThreads unlocked;  // the tracker reads no Python object
    // The reports are referred to, not copied, and are turned into rows after the lock is taken
    // back.
    reports = &tracker.update(pixels, boxes);
  }
  return reported_rows(*reports);
}

bp::object camera_motion(const halvern::ObjectTracker& tracker) {
  // The 2 x 3 matrix's six values, row by row, fill a 2 x 3 table.
  const cv::Matx23d& m = tracker.camera_motion();
  return new_table<double>(2, 3, [&](double* v) { std::copy(m.val, m.val + 6, v); });
}

}  // namespace

// no_init plus a raw __init__: Tracker(**settings) runs construct, which checks for positional
// arguments and calls _construct, built by make_constructor from make_tracker.
void define_tracker() {
  bp::class_<halvern::ObjectTracker, std::shared_ptr<halvern::ObjectTracker>, boost::noncopyable>(
      "Tracker", halvern::docs::Tracker, bp::no_init)
      .def("__init__", bp::raw_function(&construct), halvern::docs::Tracker_init)
      .def("_construct", bp::make_constructor(&make_tracker))
      .def("update", &update, (bp::arg("frame"), bp::arg("detections")), halvern::docs::Tracker_update)
      .add_property("camera_motion", &camera_motion, halvern::docs::Tracker_camera_motion);
}
