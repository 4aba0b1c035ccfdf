// _halvern_py.Detector: the ONNX object detector with NumPy frames in and an N x 6 array of
// boxes out.
#include "detector_binding.h"

#include "numpy_api.h"

#include <climits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/python.hpp>

#include <Halvern/detector.h>

#include "expose.h"
#include "gil.h"
#include "halvern_docstrings.h"
#include "new_table.h"

namespace {

namespace bp = boost::python;

// The class ids to keep: none given (None) keeps every class; otherwise a non-empty sequence of
// integers (Python's or NumPy's).
std::vector<int> read_classes(const bp::object& classes) {
  if (classes.is_none()) return {};
  PyObject* given = classes.ptr();
  if (PyUnicode_Check(given) || PyBytes_Check(given) || !PySequence_Check(given))
    raise_python_error(PyExc_TypeError, std::string("classes takes a sequence of class ids or None, not ") +
                                            Py_TYPE(given)->tp_name);
  std::vector<int> ids;
  for (bp::ssize_t i = 0; i < bp::len(classes); ++i) {
    const bp::object item = classes[i];
    if (PyBool_Check(item.ptr()) || !PyIndex_Check(item.ptr()))
      raise_python_error(PyExc_TypeError,
                         std::string("classes holds integers, not ") + Py_TYPE(item.ptr())->tp_name);
    const bp::object number(bp::handle<>(PyNumber_Index(item.ptr())));
    int overflow = 0;
    const long long id = PyLong_AsLongLongAndOverflow(number.ptr(), &overflow);
    if (overflow != 0 || id < INT_MIN || id > INT_MAX)
      raise_python_error(
          PyExc_ValueError,
          "class id " + std::string(bp::extract<std::string>(bp::str(item))) + " is out of range");
    ids.push_back(static_cast<int>(id));
  }
  if (ids.empty()) raise_python_error(PyExc_ValueError, "classes is empty: pass None to keep every class");
  return ids;
}

halvern::OutputLayout read_layout(const std::string& layout) {
  if (layout == "auto") return halvern::OutputLayout::automatic;
  if (layout == "rows") return halvern::OutputLayout::box_rows;
  if (layout == "columns") return halvern::OutputLayout::box_columns;
  raise_python_error(PyExc_ValueError,
                     "layout '" + layout + "': 'auto', 'rows' ([1, N, 5 + C]) or 'columns' ([1, 4 + C, N])");
}

// Loading reads the file and runs the model once: other Python threads go on meanwhile.
halvern::Detector load(const halvern::DetectorSettings& settings) {
  PyAllowThreads nogil;
  return halvern::Detector(settings);
}

// x1, y1, x2, y2, score, class per detection, as float32.
bp::object rows_of(const std::vector<halvern::Detection>& found) {
  return new_table<float>(found.size(), 6, [&](float* row) {
    for (const halvern::Detection& d : found) {
      row[0] = d.box.x;
      row[1] = d.box.y;
      row[2] = d.box.x + d.box.width;
      row[3] = d.box.y + d.box.height;
      row[4] = d.score;
      row[5] = static_cast<float>(d.class_id);
      row += 6;
    }
  });
}

class PythonDetector {
 public:
  PythonDetector(const std::string& model, cv::Size input_size, const bp::object& classes, float score,
                 float nms_iou, const std::string& layout)
      : detector_(load({model, input_size, read_classes(classes), score, nms_iou, read_layout(layout)})) {}

  // Inference runs without the interpreter lock; the detector's own lock keeps two threads
  // from running one model at once.
  bp::object detect(const FrameArgument& frame) {
    std::vector<halvern::Detection> found;
    {
      PyAllowThreads nogil;
      const std::lock_guard<std::mutex> one_at_a_time(running_);
      found = detector_.detect(frame.pixels);
    }
    return rows_of(found);
  }

  cv::Size input_size() const { return detector_.input_size(); }

  DetectorInUse use() { return {&detector_, std::unique_lock<std::mutex>(running_)}; }

 private:
  std::mutex running_;
  halvern::Detector detector_;
};

std::shared_ptr<PythonDetector> make_detector(const std::string& model, cv::Size input_size,
                                              const bp::object& classes, float score, float nms_iou,
                                              const std::string& layout) {
  return std::make_shared<PythonDetector>(model, input_size, classes, score, nms_iou, layout);
}

}  // namespace

DetectorInUse use_detector(const bp::object& detector) {
  if (detector.is_none()) return {};
  bp::extract<PythonDetector&> given(detector);
  if (!given.check())
    raise_python_error(PyExc_TypeError, std::string("detector must be a Detector or None, not ") +
                                            Py_TYPE(detector.ptr())->tp_name);
  return given().use();
}

void define_detector() {
  // Held by a shared pointer and made by a factory, as the module's other classes: instances
  // then carry no fixed size for type checkers to trip on.
  bp::class_<PythonDetector, std::shared_ptr<PythonDetector>, boost::noncopyable>(
      "Detector", halvern::docs::Detector, bp::no_init)
      .def("__init__",
           bp::make_constructor(&make_detector, bp::default_call_policies(),
                                (bp::arg("model"), bp::arg("input_size") = bp::object(),
                                 bp::arg("classes") = bp::make_tuple(0), bp::arg("score") = 0.25,
                                 bp::arg("nms_iou") = 0.45, bp::arg("layout") = "auto")),
           halvern::docs::Detector_init)
      .def("detect", &PythonDetector::detect, (bp::arg("self"), bp::arg("frame")),
           halvern::docs::Detector_detect)
      .add_property("input_size", &PythonDetector::input_size, halvern::docs::Detector_input_size);
}
