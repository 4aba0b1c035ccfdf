#include "fast_methods.h"

#include <string>
#include <utility>
#include <vector>

#include "apply_edits_encoder.h"
#include "cpython_calls.h"
#include "dictionary_forms.h"
#include "exact_loads.h"
#include "geometry.h"
#include "objects.h"
#include "value_caster.h"

namespace py = pybind11;

namespace lorengraph::bindings {

namespace {

// One fast method: its definition and the original binding it hands other calls to.
template <auto Fast>
struct Slot {
  static inline PyMethodDef def{};
  static inline std::string doc;
  static inline PyObject* original = nullptr;  // the binding's function; lives with the module
};

template <auto Fast>
PyObject* call_original(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  const Py_ssize_t n = PyVectorcall_NARGS(nargs);
  const Py_ssize_t total = n + (kwnames ? PyTuple_GET_SIZE(kwnames) : 0);
  std::vector<PyObject*> stack(static_cast<std::size_t>(total) + 1);
  stack[0] = self;
  for (Py_ssize_t i = 0; i < total; ++i) stack[static_cast<std::size_t>(i) + 1] = args[i];
  return PyObject_Vectorcall(Slot<Fast>::original, stack.data(), static_cast<std::size_t>(n) + 1, kwnames);
}

// A fast path with everything it calls inline that can be: out of line, the moves of the
// keys and values it stores cost a call about 5 %.
template <class Fn>
[[gnu::flatten]] FastResult run_fast(Fn& fast) {
  return fast();
}

// Runs a fast method under the exception guard: `fast` gives the call's result, or not_handled
// to hand the call to the binding's original method.
template <auto Fast, class Fn>
PyObject* fast_or_original(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                           Fn&& fast) {
  return guarded([&]() -> PyObject* {
    if (const FastResult result = run_fast(fast)) return *result;
    return call_original<Fast>(self, args, nargs, kwnames);
  });
}

template <class T, bool (PropertyList::*Op)(std::string, value_t)>
PyObject* property_op(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return fast_or_original<property_op<T, Op>>(self, args, nargs, kwnames, [&]() -> FastResult {
    T* o = native<T>(self);
    std::string key;
    if (o == nullptr || kwnames != nullptr || PyVectorcall_NARGS(nargs) != 2 ||
        !py_values::load_text(args[0], key)) {
      return not_handled;
    }
    value_t value;
    if (!py_values::load_value(args[1], true, value)) return not_handled;
    return PyBool_FromLong((o->properties.*Op)(std::move(key), std::move(value)));
  });
}

template <class T>
PyObject* set_id(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return fast_or_original<set_id<T>>(self, args, nargs, kwnames, [&]() -> FastResult {
    T* o = native<T>(self);
    value_t id;
    if (o == nullptr || kwnames != nullptr || PyVectorcall_NARGS(nargs) != 1 ||
        !py_values::load_value(args[0], true, id)) {
      return not_handled;
    }
    o->set_id(std::move(id));
    Py_RETURN_NONE;
  });
}

// add, update and delete of the apply-edits encoder: one positional object, converted and
// handed over as by the binding (a skipped object is no error for Python).
template <kg_error_t (GraphApplyEditsEncoder::*Op)(const value_t&)>
PyObject* encoder_op(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return fast_or_original<encoder_op<Op>>(self, args, nargs, kwnames, [&]() -> FastResult {
    GraphApplyEditsEncoder* e = native<GraphApplyEditsEncoder>(self);
    if (e == nullptr || kwnames != nullptr || PyVectorcall_NARGS(nargs) != 1) return not_handled;
    (e->*Op)(py_values::from_dictionary_form(args[0]));
    Py_RETURN_NONE;
  });
}

// The class the fast descriptors are made for. Made for `object`, they let a call with a self
// of any other type (the class's method called with a wrong first argument) reach the fast
// function, which hands it to the binding: the binding's own TypeError, as before.
PyTypeObject* any_owner() { return &PyBaseObject_Type; }

// Puts the fast function in place of the binding's method `name`, keeping its docstring.
template <auto Fast>
void replace_method(py::handle cls, const char* name) {
  using S = Slot<Fast>;
  const py::object bound =
      py::reinterpret_borrow<py::dict>(reinterpret_cast<PyTypeObject*>(cls.ptr())->tp_dict)[name];
  S::original = py::object(bound.attr("__func__")).release().ptr();
  S::doc = py::str(bound.attr("__doc__"));
  S::def = {name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(Fast)),
            METH_FASTCALL | METH_KEYWORDS, S::doc.c_str()};
  PyObject* method = PyDescr_NewMethod(any_owner(), &S::def);
  if (method == nullptr) throw py::error_already_set();
  py::setattr(cls, name, py::reinterpret_steal<py::object>(method));
}

// A property whose setter stores the common values itself: reading, deleting and any value
// `Store` declines stay with the binding's property, which converts or raises as before.
template <class T, bool (*Store)(T&, PyObject*)>
struct FastSetter {
  static inline PyObject* original = nullptr;  // the binding's property
  static inline PyGetSetDef def{};

  static PyObject* get(PyObject* self, void*) {
    return guarded([&] {
      return Py_TYPE(original)->tp_descr_get(original, self, reinterpret_cast<PyObject*>(Py_TYPE(self)));
    });
  }
  static int set(PyObject* self, PyObject* value, void*) {
    return guarded_status([&] {
      T* o = native<T>(self);
      if (o != nullptr && value != nullptr && Store(*o, value)) return 0;
      return Py_TYPE(original)->tp_descr_set(original, self, value);
    });
  }
};

template <class T, bool (*Store)(T&, PyObject*)>
void replace_setter(py::handle cls, const char* name) {
  using S = FastSetter<T, Store>;
  auto* type = reinterpret_cast<PyTypeObject*>(cls.ptr());
  S::original = py::object(py::reinterpret_borrow<py::dict>(type->tp_dict)[name]).release().ptr();
  S::def = {name, &S::get, &S::set, nullptr, nullptr};
  PyObject* descriptor = PyDescr_NewGetSet(any_owner(), &S::def);
  if (descriptor == nullptr) throw py::error_already_set();
  py::setattr(cls, name, py::reinterpret_steal<py::object>(descriptor));
}

template <class T>
bool store_type_name(T& o, PyObject* value) {
  return py_values::load_text(value, o.type_name);
}

// What the binding's first, converting-free pass accepts, loaded by its own caster.
bool store_geometry_type(geometry_t& g, PyObject* value) {
  return load_by_caster(value, false, g.geometry_type);
}

bool store_lengths(geometry_t& g, PyObject* value) { return py_values::load_exact_int32s(value, g.lengths); }

bool store_coords(geometry_t& g, PyObject* value) {
  std::vector<double> coords;
  if (!py_values::append_exact_floats(value, coords)) return false;
  g.coords = std::move(coords);
  return true;
}

// The default constructor: a call without arguments on the class itself builds the native
// object as the binding's __init__ would; other calls, and instances of subclasses, go
// through the binding.
template <class T>
struct DefaultInit {
  static inline initproc original = nullptr;  // the slot that calls the binding's __init__
  static inline PyTypeObject* type = nullptr;

  static int init(PyObject* self, PyObject* args, PyObject* kwargs) {
    if (Py_TYPE(self) != type || PyTuple_GET_SIZE(args) != 0 ||
        (kwargs != nullptr && PyDict_GET_SIZE(kwargs) != 0)) {
      return original(self, args, kwargs);
    }
    return guarded_status([&] {
      hold_default_object<T>(self);  // __init__ again is ignored, as by the binding
      return 0;
    });
  }
};

}  // namespace

template <class T>
void def_fast_property_list(py::handle cls) {
  replace_method<property_op<T, &PropertyList::set_key_value>>(cls, "set_key_value");
  replace_method<property_op<T, &PropertyList::append_key_value>>(cls, "append_key_value");
}

template <class T>
void def_fast_named_type(py::handle cls) {
  replace_method<set_id<T>>(cls, "set_id");
  replace_setter<T, store_type_name<T>>(cls, "type_name");
}

template <class T>
void def_fast_default_init(py::handle cls) {
  using I = DefaultInit<T>;
  I::type = reinterpret_cast<PyTypeObject*>(cls.ptr());
  I::original = I::type->tp_init;
  I::type->tp_init = &I::init;
}

void def_fast_geometry_setters(py::handle cls) {
  replace_setter<geometry_t, store_geometry_type>(cls, "geometry_type");
  replace_setter<geometry_t, store_lengths>(cls, "lengths");
  replace_setter<geometry_t, store_coords>(cls, "coords");
}

void def_fast_encoder_operations(py::handle cls) {
  replace_method<encoder_op<&GraphApplyEditsEncoder::add>>(cls, "add");
  replace_method<encoder_op<&GraphApplyEditsEncoder::update>>(cls, "update");
  replace_method<encoder_op<&GraphApplyEditsEncoder::remove>>(cls, "delete");
}

template void def_fast_property_list<ObjectValue>(py::handle);
template void def_fast_property_list<EntityValue>(py::handle);
template void def_fast_property_list<RelationshipValue>(py::handle);
template void def_fast_named_type<EntityValue>(py::handle);
template void def_fast_named_type<RelationshipValue>(py::handle);
template void def_fast_default_init<ObjectValue>(py::handle);
template void def_fast_default_init<EntityValue>(py::handle);
template void def_fast_default_init<RelationshipValue>(py::handle);
template void def_fast_default_init<geometry_t>(py::handle);

}  // namespace lorengraph::bindings
