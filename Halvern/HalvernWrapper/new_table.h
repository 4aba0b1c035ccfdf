// The module's tables for Python: new 2-D NumPy arrays of rows, filled in place.
#pragma once

#include "numpy_api.h"

#include <cstddef>
#include <type_traits>

#include <boost/python/handle.hpp>
#include <boost/python/object.hpp>

// A new rows x columns array of Element (float or double); `fill` writes it, row by row, from
// its first element.
template <typename Element, typename Fill>
boost::python::object new_table(std::size_t rows, int columns, Fill fill) {
  static_assert(std::is_same_v<Element, float> || std::is_same_v<Element, double>);
  npy_intp shape[2] = {static_cast<npy_intp>(rows), columns};
  constexpr int kType = std::is_same_v<Element, float> ? NPY_FLOAT32 : NPY_DOUBLE;
  PyObject* out = PyArray_SimpleNew(2, shape, kType);
  if (out == nullptr) boost::python::throw_error_already_set();
  fill(static_cast<Element*>(PyArray_DATA(reinterpret_cast<PyArrayObject*>(out))));
  return boost::python::object(boost::python::handle<>(out));
}
