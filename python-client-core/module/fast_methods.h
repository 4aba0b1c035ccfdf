// The calls that build value objects from Python, as plain CPython functions and slots. The binding
// library's dispatch costs more than the work of such a call; each fast function handles the
// common call (no constructor arguments, a str or bytes key, a value the loader takes) itself and hands
// anything else to the original binding, which converts or raises exactly as before.
#pragma once

#include <pybind11/pybind11.h>

namespace lorengraph::bindings {

// Replaces the set_key_value and append_key_value methods of the class bound for T.
template <class T>
void def_fast_property_list(pybind11::handle cls);

// Replaces set_id and the type_name setter of the class bound for T.
template <class T>
void def_fast_named_type(pybind11::handle cls);

// Builds the object of the class bound for T (bound with a default constructor) directly
// when it is called without arguments.
template <class T>
void def_fast_default_init(pybind11::handle cls);

// Replaces the geometry_type, lengths and coords setters of GeometryValue.
void def_fast_geometry_setters(pybind11::handle cls);

// Replaces add, update and delete of GraphApplyEditsEncoder.
void def_fast_encoder_operations(pybind11::handle cls);

}  // namespace lorengraph::bindings
