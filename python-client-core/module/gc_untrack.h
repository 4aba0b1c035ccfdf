// Containers of plain data created untracked by the garbage collector.
#pragma once

#include <Python.h>

namespace lorengraph::py_values {

// A dictionary whose keys and values need no tracking by the garbage collector (numbers,
// text, None, other untracked objects) is in no reference cycle the collector must break, so
// it is untracked, as CPython itself does; CPython tracks it again once a container is put
// into it. Lists are left tracked: nothing would track a list again, and a cycle a caller
// later builds through it would never be freed.
void untrack_if_atomic(PyObject* dict);

}  // namespace lorengraph::py_values
