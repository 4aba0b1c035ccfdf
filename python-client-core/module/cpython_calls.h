// The one place that reaches into the binding library's internals and CPython's private calls,
// for the plain CPython functions and slots that stand in for bound methods. Neither is a
// stable interface: the module is built against one binding library and one CPython minor
// version, and its import refuses any other interpreter version (version_check.h), so what is
// here holds wherever the module loads.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

static_assert(PYBIND11_VERSION_MAJOR == 2, "the instance layout read here is the binding library's 2.x one");
static_assert(PY_VERSION_HEX < 0x030D0000, "the private long conversions take more arguments from 3.13");

namespace lorengraph::bindings {

// ---- the binding library's instances -------------------------------------------------------

template <class T>
pybind11::detail::type_info* bound_type() {
  static pybind11::detail::type_info* const info = pybind11::detail::get_type_info(typeid(T));
  return info;
}

// The native object of `self`, or nullptr when it is none of ours or not initialised yet.
template <class T>
T* native(PyObject* self) {
  pybind11::detail::type_info* const info = bound_type<T>();
  if (!PyObject_TypeCheck(self, info->type)) return nullptr;
  auto* instance = reinterpret_cast<pybind11::detail::instance*>(self);
  return static_cast<T*>(instance->get_value_and_holder(info).value_ptr());
}

// The shared holder of an instance of exactly the class bound for T whose __init__ has run;
// nullptr for anything else (a subclass, another type, an instance not initialised).
template <class T>
const std::shared_ptr<T>* exact_holder(PyObject* obj) {
  pybind11::detail::type_info* const info = bound_type<T>();
  if (Py_TYPE(obj) != info->type) return nullptr;
  auto* instance = reinterpret_cast<pybind11::detail::instance*>(obj);
  const pybind11::detail::value_and_holder v_h = instance->get_value_and_holder(info, false);
  if (!v_h.holder_constructed()) return nullptr;
  return &v_h.template holder<std::shared_ptr<T>>();
}

// `obj` loaded by the binding's own caster for T, as an argument of a bound function would be.
template <class T>
bool load_by_caster(PyObject* obj, bool convert, T& out) {
  pybind11::detail::make_caster<T> caster;
  if (!caster.load(obj, convert)) return false;
  out = pybind11::detail::cast_op<T>(std::move(caster));
  return true;
}

// Gives `self`, an instance of the class bound for T, a default-made object as the binding's
// __init__ would (one allocation for the object and its count, the shared holder made from
// it, the instance registered); an instance that holds one already keeps it. On failure
// `self` is left without an object.
template <class T>
void hold_default_object(PyObject* self) {
  pybind11::detail::type_info* const info = bound_type<T>();
  auto* instance = reinterpret_cast<pybind11::detail::instance*>(self);
  pybind11::detail::value_and_holder v_h = instance->get_value_and_holder(info);
  if (v_h.instance_registered()) return;
  auto object = std::make_shared<T>();
  v_h.value_ptr() = object.get();
  try {
    info->init_instance(instance, &object);
  } catch (...) {
    v_h.value_ptr() = nullptr;  // the object goes with `object`: the instance must not free it
    throw;
  }
}

// ---- the exception guard -------------------------------------------------------------------

// Turns the exception being handled into the Python error the binding would raise.
inline void raise_as_python_error() {
  try {
    throw;
  } catch (pybind11::error_already_set& e) {
    e.restore();
  } catch (...) {
    pybind11::detail::translate_exception(std::current_exception());
  }
}

// Runs the body of a plain CPython method: a C++ exception becomes the Python error the
// binding would raise (nullptr), as no exception may cross CPython's C frames.
template <class Fn>
PyObject* guarded(Fn&& fn) {
  try {
    return fn();
  } catch (...) {
    raise_as_python_error();
  }
  return nullptr;
}

// The same for a slot that reports failure as -1 (a setter, __init__).
template <class Fn>
int guarded_status(Fn&& fn) {
  try {
    return fn();
  } catch (...) {
    raise_as_python_error();
  }
  return -1;
}

// What a fast path made of a call: its result (a new reference, or nullptr with an error set),
// or not_handled, which leaves the call to the binding.
using FastResult = std::optional<PyObject*>;
inline constexpr std::nullopt_t not_handled = std::nullopt;

// ---- CPython's private calls ---------------------------------------------------------------

// The int of a 128-bit unsigned number given as its high and low halves, its digits written
// straight into a new int (a uuid's number: the same int as _PyLong_FromByteArray makes of its
// 16 bytes, at a fraction of the cost). nullptr with an error set on failure.
inline PyObject* int_from_128_bits(std::uint64_t high, std::uint64_t low) {
  if (high == 0) return PyLong_FromUnsignedLongLong(low);
  static_assert(PyLong_SHIFT == 30, "30-bit digits");
  constexpr std::uint64_t kMask = (std::uint64_t{1} << 30) - 1;
  const digit digits[5] = {static_cast<digit>(low & kMask), static_cast<digit>((low >> 30) & kMask),
                           static_cast<digit>(((low >> 60) | (high << 4)) & kMask),
                           static_cast<digit>((high >> 26) & kMask), static_cast<digit>(high >> 56)};
  Py_ssize_t n = 5;
  while (digits[n - 1] == 0) --n;  // high is not 0: digit 2 or above is not 0
  PyLongObject* number = _PyLong_New(n);
  if (number == nullptr) return nullptr;
  for (Py_ssize_t i = 0; i < n; ++i) number->ob_digit[i] = digits[i];
  return reinterpret_cast<PyObject*>(number);
}

// `number` as `size` big-endian unsigned bytes; false, with no error left, when it does not fit.
inline bool int_to_big_endian(PyObject* number, unsigned char* bytes, std::size_t size) {
  if (_PyLong_AsByteArray(reinterpret_cast<PyLongObject*>(number), bytes, size, /*little_endian=*/0,
                          /*is_signed=*/0) == 0) {
    return true;
  }
  PyErr_Clear();
  return false;
}

// The attribute `name` of `obj` as a new reference; nullptr, with no error left, when it is
// missing or cannot be read.
inline PyObject* attribute_or_null(PyObject* obj, PyObject* name) {
  PyObject* found = nullptr;
  if (_PyObject_LookupAttr(obj, name, &found) <= 0) PyErr_Clear();  // missing: no exception raised
  return found;
}

}  // namespace lorengraph::bindings
