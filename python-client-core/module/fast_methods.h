// The calls that build value objects from Python, as plain CPython functions. The binding
// library's dispatch costs more than the work of such a call; each fast function handles the
// common call (a str or bytes key, a value the loader takes) itself and hands anything else
// to the original binding, which converts or raises exactly as before.
#pragma once

#include <pybind11/pybind11.h>

namespace lorengraph::bindings {

// Replaces the set_key_value and append_key_value methods of the class bound for T.
template <class T>
void def_fast_property_list(pybind11::handle cls);

// Replaces set_id and the type_name setter of the class bound for T.
template <class T>
void def_fast_named_type(pybind11::handle cls);

}  // namespace lorengraph::bindings
