// Containers of plain data created untracked by the garbage collector.
#pragma once

#include <Python.h>

namespace lorengraph::py_values {

// A list or dictionary whose items need no tracking by the garbage collector (numbers, text,
// None, other untracked objects) is in no reference cycle the collector must break, so it is
// untracked too, as CPython itself does for tuples and dictionaries of such items. (A
// dictionary is tracked again when a container is put into it; a list is not, so a cycle a
// caller later builds through a row list would be kept, never freed too early.)
void untrack_if_atomic(PyObject* container);

}  // namespace lorengraph::py_values
