// Converter registration, and the import of NumPy's C interface that the converters need.
#define HALVERN_NUMPY_IMPORT
#include "numpy_api.h"

#include "expose.h"

#include <climits>
#include <vector>

#include <boost/python.hpp>
#include <opencv2/core.hpp>

#include <Halvern/trackerapi.h>

#include "mat_conversion.h"

namespace bp = boost::python;

namespace {

// NumPy's import routine returns from the enclosing function on failure, so it gets a function
// of its own; the table pointer it fills is the success value.
void* import_numpy() {
  import_array();
  return PyArray_API;
}

// Where a converter's value is built in Boost.Python's storage.
template <typename T>
void* storage_of(bp::converter::rvalue_from_python_stage1_data* data) {
  // Boost.Python's rvalue storage begins with the stage-1 data it passes to construct, so casting
  // back to the storage type reaches the bytes reserved for a T.
  return reinterpret_cast<bp::converter::rvalue_from_python_storage<T>*>(data)->storage.bytes;
}

struct PythonConverterForMat {
  static PyObject* convert(const cv::Mat& m) { return pyopencv_from(m); }

  // Only checks that the object is a NumPy array; element type and layout are judged in construct,
  // so an unsupported dtype raises pyopencv_to's TypeError instead of failing the argument
  // matching.
  static void* convertible(PyObject* o) { return PyArray_Check(o) ? o : nullptr; }

  static void construct(PyObject* o, bp::converter::rvalue_from_python_stage1_data* data) {
    void* storage = storage_of<cv::Mat>(data);
    auto* m = new (storage) cv::Mat();
    // On failure the half-built matrix is destroyed before the error that pyopencv_to set is
    // raised.
    if (!pyopencv_to(o, *m, "<unknown>")) {
      m->~Mat();
      bp::throw_error_already_set();
    }
    // Pointing convertible at the storage tells Boost.Python where the built value lives, so it
    // destroys it after the call.
    data->convertible = storage;
  }

  PythonConverterForMat() {
    bp::to_python_converter<cv::Mat, PythonConverterForMat>();
    bp::converter::registry::push_back(&convertible, &construct, bp::type_id<cv::Mat>());
  }
};

// Frames: arrays only (anything else fails the argument matching), read as cv::Mat is.
struct PythonConverterForFrame {
  static void construct(PyObject* o, bp::converter::rvalue_from_python_stage1_data* data) {
    void* storage = storage_of<FrameArgument>(data);
    auto* frame = new (storage) FrameArgument();
    if (!pyopencv_to(o, frame->pixels, "<unknown>")) {
      frame->~FrameArgument();
      bp::throw_error_already_set();
    }
    // The object passed the array check in convertible, so it can be read as an array; a CV_32S
    // matrix from any type but NPY_INT means pyopencv_to cast it, e.g. an int64 array gives
    // cast_from "int64".
    const int given = PyArray_TYPE(reinterpret_cast<PyArrayObject*>(o));
    if (frame->pixels.depth() == CV_32S && given != NPY_INT) {
      frame->cast_from = array_type_name(o);
      if (frame->cast_from.empty()) frame->cast_from = "64-bit integer";
    }
    data->convertible = storage;
  }

  PythonConverterForFrame() {
    bp::converter::registry::push_back(&PythonConverterForMat::convertible, &construct,
                                       bp::type_id<FrameArgument>());
  }
};

struct PythonConverterForSize {
  static PyObject* convert(const cv::Size& s) { return Py_BuildValue("(ii)", s.width, s.height); }

  // Accepts None or a tuple of exactly two Python ints (bool passes as an int subclass); a list
  // such as [640, 480] or a float such as (640.0, 480) fails the argument matching.
  static void* convertible(PyObject* o) {
    if (o == Py_None) return o;
    if (!PyTuple_Check(o) || PyTuple_Size(o) != 2) return nullptr;
    for (Py_ssize_t i = 0; i < 2; ++i)
      if (!PyLong_Check(PyTuple_GetItem(o, i))) return nullptr;
    return o;
  }

  static void construct(PyObject* o, bp::converter::rvalue_from_python_stage1_data* data) {
    int wh[2] = {0, 0};
    // For None the loop never runs and the size stays (0, 0).
    for (Py_ssize_t i = 0; o != Py_None && i < 2; ++i) {
      const long v = PyLong_AsLong(PyTuple_GetItem(o, i));
      if (v == -1 && PyErr_Occurred()) bp::throw_error_already_set();
      // PyLong_AsLong only stops values beyond a C long; where long is 64-bit, (3000000000, 1)
      // reaches this check and raises OverflowError.
      if (v < INT_MIN || v > INT_MAX) {
        PyErr_SetString(PyExc_OverflowError, "size component out of the int range");
        bp::throw_error_already_set();
      }
      wh[i] = static_cast<int>(v);
    }
    void* storage = storage_of<cv::Size>(data);
    new (storage) cv::Size(wh[0], wh[1]);
    data->convertible = storage;
  }

  PythonConverterForSize() {
    bp::to_python_converter<cv::Size, PythonConverterForSize>();
    bp::converter::registry::push_back(&convertible, &construct, bp::type_id<cv::Size>());
  }
};

// The matrices the list API lets go of (see halvern::ReleasedMat).
struct ReleasedMatToPython {
  static PyObject* convert(const halvern::ReleasedMat& r) { return pyopencv_from_released(r.mat); }

  ReleasedMatToPython() { bp::to_python_converter<halvern::ReleasedMat, ReleasedMatToPython>(); }
};

struct MatVectorToPython {
  static PyObject* convert(const std::vector<cv::Mat>& mats) {
    PyObject* list = PyList_New(static_cast<Py_ssize_t>(mats.size()));
    if (list == nullptr) return nullptr;
    for (size_t i = 0; i < mats.size(); ++i) {
      PyObject* item = pyopencv_from(mats[i]);
      // Items already stored go with the list; the NULL slots not yet filled are skipped when the
      // list is freed.
      if (item == nullptr) {
        Py_DECREF(list);
        return nullptr;
      }
      // PyList_SET_ITEM steals the item's reference, so no decrement follows.
      PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), item);
    }
    return list;
  }

  MatVectorToPython() { bp::to_python_converter<std::vector<cv::Mat>, MatVectorToPython>(); }
};

}  // namespace

bool initialize_array() {
  static const bool imported = import_numpy() != nullptr;  // the one attempt of the process
  // Later calls do not retry the import and find no pending error, so the ImportError is set
  // afresh on each.
  if (!imported && !PyErr_Occurred())
    PyErr_SetString(PyExc_ImportError, "numpy.core.multiarray failed to import");
  return imported;
}

void expose() {
  // Each temporary registers its converters in its constructor and holds nothing afterwards.
  PythonConverterForMat();
  PythonConverterForFrame();
  PythonConverterForSize();
  MatVectorToPython();
  ReleasedMatToPython();
}

void raise_python_error(PyObject* kind, const std::string& message) {
  PyErr_SetString(kind, message.c_str());
  // Throwing error_already_set unwinds the C++ code; Boost.Python raises the pending Python error
  // at the call boundary.
  throw bp::error_already_set();
}
