// The _halvern_py module: the NumPy conversions and the tracker's list functions.
#include <stdexcept>
#include <string>

#include <boost/python.hpp>

#include <Halvern/trackerapi.h>

#include "detector_binding.h"
#include "expose.h"
#include "halvern_docstrings.h"  // generated from _halvern_py.pyi: the module's help text
#include "settings_table.h"
#include "tracker_binding.h"
#include "video_binding.h"

namespace {

namespace bp = boost::python;

// Runs a list function on the frame's matrix. A frame that the conversion cast (an int64
// array read as int32) and the tracker then refuses is named as the array it was given.
template <typename Result>
Result on_frame(Result (*call)(const cv::Mat&, bp::list&), const FrameArgument& frame, bp::list& detections) {
  try {
    return call(frame.pixels, detections);
  } catch (const std::invalid_argument& e) {
    if (frame.cast_from.empty()) throw;
    throw std::invalid_argument(std::string(e.what()) + " (the " + frame.cast_from +
                                " array given, read as int32)");
  }
}

// The list functions before create: the RuntimeError "Controller not initialized" that callers
// match on, with what to call first as the exception's note (shown under it in a traceback).
void raise_not_initialized(const halvern::ControllerNotInitialized& e) {
  PyErr_SetString(PyExc_RuntimeError, e.what());
  PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
  PyErr_Fetch(&type, &value, &traceback);
  PyErr_NormalizeException(&type, &value, &traceback);
  PyObject* noted =
      PyObject_CallMethod(value, "add_note", "s",
                          "call create(config) first; halvern.track.settings.config_list() makes its list");
  if (noted == nullptr) PyErr_Clear();  // only a hint: the error stands without it
  Py_XDECREF(noted);
  PyErr_Restore(type, value, traceback);
}

void init_frame(const FrameArgument& f, bp::list& d) { on_frame(&::init, f, d); }
void add_frame(const FrameArgument& f, bp::list& d) { on_frame(&::add, f, d); }
bp::list update_frame(const FrameArgument& f, bp::list& d) { return on_frame(&::update, f, d); }
bp::list update_boxes_frame(const FrameArgument& f, bp::list& d) { return on_frame(&::update_boxes, f, d); }

// help() shows the stub's text and the Python signatures; the C++ ones say nothing more.
void define_module() {
  expose();
  bp::register_exception_translator<halvern::ControllerNotInitialized>(&raise_not_initialized);
  const bp::docstring_options python_signatures(true, true, false);
  bp::scope().attr("__doc__") = halvern::docs::module;
  bp::def("create", &::create, halvern::docs::create);
  bp::def("init", &init_frame, halvern::docs::init);
  bp::def("add", &add_frame, halvern::docs::add);
  bp::def("update", &update_frame, halvern::docs::update);
  bp::def("update_boxes", &update_boxes_frame, halvern::docs::update_boxes);
  bp::def("purge", &::purge, halvern::docs::purge);
  bp::def("settings", &settings_table, halvern::docs::settings);
  define_tracker();
  define_video();
  define_detector();
}

}  // namespace

// The entry point is written out rather than made by BOOST_PYTHON_MODULE, whose module comes
// back to the interpreter even when its body failed: NumPy is imported before the module is
// created, and a module whose body raised is dropped, so that a failed import raises its own
// error.
extern "C" BOOST_SYMBOL_EXPORT PyObject* PyInit__halvern_py() {
  if (!initialize_array()) return nullptr;
  static PyModuleDef_Base base = {PyObject_HEAD_INIT(nullptr) nullptr, 0, nullptr};
  static PyMethodDef no_methods[] = {{nullptr, nullptr, 0, nullptr}};
  static PyModuleDef definition = {base,    "_halvern_py", nullptr, -1,     no_methods,
                                   nullptr, nullptr,       nullptr, nullptr};
  PyObject* module = boost::python::detail::init_module(definition, &define_module);
  if (module != nullptr && PyErr_Occurred()) Py_CLEAR(module);
  return module;
}
