/*
 * Untracks a dictionary from the garbage collector when none of its keys or values is a tracked
 * collectable object.
 */
#include "gc_untrack.h"

namespace lorengraph::py_values {

namespace {

bool needs_tracking(PyObject* item) { return PyObject_IS_GC(item) && PyObject_GC_IsTracked(item); }

}  // namespace

void untrack_if_atomic(PyObject* dict) {
  if (!PyDict_Check(dict) || !PyObject_GC_IsTracked(dict)) return;
  Py_ssize_t position = 0;
  PyObject *key, *value;
  while (PyDict_Next(dict, &position, &key, &value)) {
    // One tracked key or value could close a cycle, so the dictionary stays tracked.
    if (needs_tracking(key) || needs_tracking(value)) return;
  }
  PyObject_GC_UnTrack(dict);
}

}  // namespace lorengraph::py_values
