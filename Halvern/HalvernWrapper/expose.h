// The module's conversions between Python and OpenCV types.
#pragma once

#include <Python.h>

#include <string>

#include <opencv2/core.hpp>

// Imports NumPy's C interface, once per process. On failure the error is printed, an
// ImportError "numpy.core.multiarray failed to import" is set (again on every later call) and
// false returned.
bool initialize_array();

// Registers the converters with Boost.Python: cv::Mat from and to NumPy arrays, cv::Size from
// None or a (width, height) tuple and to such a tuple, std::vector<cv::Mat> to a list of arrays,
// and the list API's released matrices to arrays.
// Needs initialize_array first.
void expose();

// Sets a Python error of `kind` with `message` and leaves for Boost.Python to raise it.
[[noreturn]] void raise_python_error(PyObject* kind, const std::string& message);

// The frame argument of the module's functions: the matrix of the array, as the cv::Mat
// converter makes it, and the NumPy type the array came as when the conversion cast it
// (int64 and uint64 arrays are read as int32), so that a refusal can name what was given.
struct FrameArgument {
  cv::Mat pixels;
  std::string cast_from;  // empty when the array was taken as it is
};
