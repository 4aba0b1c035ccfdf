// Loads of the common exact Python types straight from their objects, for the fast paths
// that bypass the binding library's casters. Each returns false, leaving its output as it
// was, for anything else, which the caller then hands to the general conversion.
#pragma once

#include <Python.h>

#include <cstdint>
#include <string>
#include <vector>

namespace lorengraph::py_values {

// A str as UTF-8 or a bytes as it is (the text a key or type name takes); false for other
// types and for a str without UTF-8 form.
bool load_text(PyObject* obj, std::string& out);

// Appends the numbers of a list or tuple whose elements are all floats (exact types).
bool append_exact_floats(PyObject* sequence, std::vector<double>& out);

// The numbers of a list or tuple whose elements are all ints (exact types) within 32 bits.
bool load_exact_int32s(PyObject* sequence, std::vector<std::int32_t>& out);

}  // namespace lorengraph::py_values
