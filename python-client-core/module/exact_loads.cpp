/*
 * Loads exact str, bytes, list and tuple objects directly through the CPython API. exact_items
 * exposes the raw item array of an exact list or tuple, and both numeric loaders scan it
 * completely before writing, so any element of the wrong type leaves the output untouched.
 */
#include "exact_loads.h"

namespace lorengraph::py_values {

namespace {

// The elements of an exact list or tuple; nothing for other objects.
struct Items {
  PyObject** begin = nullptr;
  Py_ssize_t size = 0;
};

bool exact_items(PyObject* sequence, Items& items) {
  if (!PyList_CheckExact(sequence) && !PyTuple_CheckExact(sequence)) return false;
  // The fast-sequence macros read the item array of a list or tuple directly, giving borrowed
  // pointers with no copy.
  items = {PySequence_Fast_ITEMS(sequence), PySequence_Fast_GET_SIZE(sequence)};
  return true;
}

}  // namespace

bool load_text(PyObject* obj, std::string& out) {
  if (PyUnicode_CheckExact(obj)) {
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(obj, &size);
    // The error raised by the failed UTF-8 conversion is cleared so the caller can try another
    // conversion with no pending exception.
    if (data == nullptr) {  // lone surrogates have no UTF-8 form
      PyErr_Clear();
      return false;
    }
    out.assign(data, static_cast<std::size_t>(size));
    return true;
  }
  if (PyBytes_CheckExact(obj)) {
    // Bytes are copied as they are, without any decoding or validation.
    out.assign(PyBytes_AS_STRING(obj), static_cast<std::size_t>(PyBytes_GET_SIZE(obj)));
    return true;
  }
  return false;
}

// Reading the elements runs no Python code, so the sequence cannot change meanwhile.
bool append_exact_floats(PyObject* sequence, std::vector<double>& out) {
  Items items;
  if (!exact_items(sequence, items)) return false;
  for (Py_ssize_t i = 0; i < items.size; ++i) {
    // Every element is checked before anything is appended, so a non-float element leaves out
    // unchanged.
    if (!PyFloat_CheckExact(items.begin[i])) return false;
  }
  out.reserve(out.size() + static_cast<std::size_t>(items.size));
  for (Py_ssize_t i = 0; i < items.size; ++i) out.push_back(PyFloat_AS_DOUBLE(items.begin[i]));
  return true;
}

bool load_exact_int32s(PyObject* sequence, std::vector<std::int32_t>& out) {
  Items items;
  if (!exact_items(sequence, items)) return false;
  // Filled into a local vector so that a failure partway through leaves out as it was.
  std::vector<std::int32_t> numbers(static_cast<std::size_t>(items.size));
  for (Py_ssize_t i = 0; i < items.size; ++i) {
    if (!PyLong_CheckExact(items.begin[i])) return false;
    int overflow = 0;
    const long v = PyLong_AsLongAndOverflow(items.begin[i], &overflow);
    // long can be 64 bits wide, so overflow alone does not catch values like 3000000000; the
    // explicit range check rejects them.
    if (overflow != 0 || v < INT32_MIN || v > INT32_MAX) return false;
    numbers[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(v);
  }
  out = std::move(numbers);
  return true;
}

}  // namespace lorengraph::py_values
