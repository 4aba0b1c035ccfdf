// What plain CPython functions on the binding library's classes need: the native object behind
// `self`, and C++ exceptions turned into the Python errors the binding would raise.
#pragma once

#include <pybind11/pybind11.h>

#include <exception>

namespace lorengraph::bindings {

// The native object of `self`, or nullptr when it is none of ours or not initialised yet.
template <class T>
T* native(PyObject* self) {
  static pybind11::detail::type_info* const info = pybind11::detail::get_type_info(typeid(T));
  if (!PyObject_TypeCheck(self, info->type)) return nullptr;
  auto* instance = reinterpret_cast<pybind11::detail::instance*>(self);
  return static_cast<T*>(instance->get_value_and_holder(info).value_ptr());
}

// Runs `fn`, turning a C++ exception into the Python error the binding would raise (nullptr).
template <class Fn>
PyObject* guarded(Fn&& fn) {
  try {
    return fn();
  } catch (pybind11::error_already_set& e) {
    e.restore();
  } catch (...) {
    pybind11::detail::translate_exception(std::current_exception());
  }
  return nullptr;
}

}  // namespace lorengraph::bindings
