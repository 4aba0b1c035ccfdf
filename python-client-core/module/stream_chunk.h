// A chunk of a byte stream as the decoders take it: any object that offers its bytes through the
// buffer protocol (bytes, bytearray, memoryview, a slice of a larger buffer, array.array,
// mmap), as network clients hand them out, copied once into the queue. A str is refused with
// TypeError: its text is not the stream's bytes (passing `response.text` instead of the body
// would otherwise give no rows and no error).
#pragma once

#include <string>
#include <utility>

#include <pybind11/pybind11.h>

namespace lorengraph::bindings {

struct StreamChunk {
  std::string bytes;
};

}  // namespace lorengraph::bindings

namespace pybind11::detail {

template <>
struct type_caster<lorengraph::bindings::StreamChunk> {
  PYBIND11_TYPE_CASTER(lorengraph::bindings::StreamChunk, const_name("Buffer"));

  bool load(handle src, bool) {
    PyObject* obj = src.ptr();
    if (PyBytes_Check(obj)) {
      value.bytes.assign(PyBytes_AS_STRING(obj), static_cast<std::size_t>(PyBytes_GET_SIZE(obj)));
      return true;
    }
    if (PyUnicode_Check(obj)) {
      throw type_error(
          "a stream chunk is bytes, not str: pass the bytes as they arrived (a bytes-like object)");
    }
    if (!PyObject_CheckBuffer(obj)) return false;
    Py_buffer view;
    if (PyObject_GetBuffer(obj, &view, PyBUF_FULL_RO) != 0) throw error_already_set();
    const auto size = static_cast<std::size_t>(view.len);
    if (PyBuffer_IsContiguous(&view, 'C')) {
      value.bytes.assign(static_cast<const char*>(view.buf), size);
    } else {
      value.bytes.resize(size);
      if (PyBuffer_ToContiguous(value.bytes.data(), &view, view.len, 'C') != 0) {
        PyBuffer_Release(&view);
        throw error_already_set();
      }
    }
    PyBuffer_Release(&view);
    return true;
  }
};

}  // namespace pybind11::detail
