#include "gc_untrack.h"

namespace lorengraph::py_values {

namespace {

bool needs_tracking(PyObject* item) { return PyObject_IS_GC(item) && PyObject_GC_IsTracked(item); }

bool items_need_tracking(PyObject* container) {
  if (PyList_Check(container)) {
    const Py_ssize_t n = PyList_GET_SIZE(container);
    for (Py_ssize_t i = 0; i < n; ++i) {
      if (needs_tracking(PyList_GET_ITEM(container, i))) return true;
    }
    return false;
  }
  Py_ssize_t position = 0;
  PyObject *key, *value;
  while (PyDict_Next(container, &position, &key, &value)) {
    if (needs_tracking(key) || needs_tracking(value)) return true;
  }
  return false;
}

}  // namespace

void untrack_if_atomic(PyObject* container) {
  if (PyObject_GC_IsTracked(container) && !items_need_tracking(container)) PyObject_GC_UnTrack(container);
}

}  // namespace lorengraph::py_values
