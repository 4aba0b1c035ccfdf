#include "fast_methods.h"

#include <string>
#include <utility>
#include <vector>

#include "objects.h"
#include "value_caster.h"

namespace py = pybind11;

namespace lorengraph::bindings {

namespace {

// The native object of `self`, or nullptr when it is none of ours or not initialised yet.
template <class T>
T* native(PyObject* self) {
  static py::detail::type_info* const info = py::detail::get_type_info(typeid(T));
  if (!PyObject_TypeCheck(self, info->type)) return nullptr;
  auto* instance = reinterpret_cast<py::detail::instance*>(self);
  return static_cast<T*>(instance->get_value_and_holder(info).value_ptr());
}

// A key as the binding takes it: str as UTF-8, bytes as they are.
bool key_of(PyObject* arg, std::string& out) {
  if (PyUnicode_CheckExact(arg)) {
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(arg, &size);
    if (data == nullptr) {
      PyErr_Clear();
      return false;
    }
    out.assign(data, static_cast<std::size_t>(size));
    return true;
  }
  if (PyBytes_CheckExact(arg)) {
    out.assign(PyBytes_AS_STRING(arg), static_cast<std::size_t>(PyBytes_GET_SIZE(arg)));
    return true;
  }
  return false;
}

// Runs `fn`, turning a C++ exception into the Python error the binding would raise.
template <class Fn>
PyObject* guarded(Fn&& fn) {
  try {
    return fn();
  } catch (py::error_already_set& e) {
    e.restore();
  } catch (...) {
    py::detail::translate_exception(std::current_exception());
  }
  return nullptr;
}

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

template <class T, bool (PropertyList::*Op)(std::string, value_t)>
PyObject* property_op(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  T* o = native<T>(self);
  if (o != nullptr && kwnames == nullptr && PyVectorcall_NARGS(nargs) == 2) {
    std::string key;
    if (key_of(args[0], key)) {
      PyObject* done = Py_None;  // no result yet: the value needs the original binding
      PyObject* result = guarded([&]() -> PyObject* {
        value_t value;
        if (!py_values::load_value(args[1], true, value)) return done;
        return PyBool_FromLong((o->properties.*Op)(std::move(key), std::move(value)));
      });
      if (result != done) return result;
    }
  }
  return call_original<property_op<T, Op>>(self, args, nargs, kwnames);
}

template <class T>
PyObject* set_id(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  T* o = native<T>(self);
  if (o != nullptr && kwnames == nullptr && PyVectorcall_NARGS(nargs) == 1) {
    PyObject* done = Py_False;
    PyObject* result = guarded([&]() -> PyObject* {
      value_t id;
      if (!py_values::load_value(args[0], true, id)) return done;
      o->set_id(std::move(id));
      Py_RETURN_NONE;
    });
    if (result != done) return result;
  }
  return call_original<set_id<T>>(self, args, nargs, kwnames);
}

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
  PyObject* method = PyDescr_NewMethod(reinterpret_cast<PyTypeObject*>(cls.ptr()), &S::def);
  if (method == nullptr) throw py::error_already_set();
  py::setattr(cls, name, py::reinterpret_steal<py::object>(method));
}

// type_name: reading stays with the binding's property, a str or bytes is stored directly.
template <class T>
struct TypeName {
  static inline PyObject* original = nullptr;  // the binding's property

  static PyObject* get(PyObject* self, void*) {
    return Py_TYPE(original)->tp_descr_get(original, self, reinterpret_cast<PyObject*>(Py_TYPE(self)));
  }
  static int set(PyObject* self, PyObject* value, void*) {
    T* o = native<T>(self);
    std::string name;
    if (o != nullptr && value != nullptr && key_of(value, name)) {
      o->type_name = std::move(name);
      return 0;
    }
    return Py_TYPE(original)->tp_descr_set(original, self, value);
  }
  static inline PyGetSetDef def{"type_name", &get, &set, nullptr, nullptr};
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
  using N = TypeName<T>;
  N::original = py::object(py::reinterpret_borrow<py::dict>(
                               reinterpret_cast<PyTypeObject*>(cls.ptr())->tp_dict)["type_name"])
                    .release()
                    .ptr();
  PyObject* descriptor = PyDescr_NewGetSet(reinterpret_cast<PyTypeObject*>(cls.ptr()), &N::def);
  if (descriptor == nullptr) throw py::error_already_set();
  py::setattr(cls, "type_name", py::reinterpret_steal<py::object>(descriptor));
}

template void def_fast_property_list<ObjectValue>(py::handle);
template void def_fast_property_list<EntityValue>(py::handle);
template void def_fast_property_list<RelationshipValue>(py::handle);
template void def_fast_named_type<EntityValue>(py::handle);
template void def_fast_named_type<RelationshipValue>(py::handle);

}  // namespace lorengraph::bindings
