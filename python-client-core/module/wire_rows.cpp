#include "wire_rows.h"

#include <cstring>

#include "cell_reader.h"
#include "gc_untrack.h"
#include "message_reader.h"
#include "plain_forms.h"
#include "time_convert.h"
#include "uuid_objects.h"

namespace py = pybind11;

namespace lorengraph::py_values {

namespace {

py::object steal(PyObject* object) {
  if (object == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(object);
}

py::object utf8(std::string_view text) {
  return steal(PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), nullptr));
}

py::object bytes_of(std::string_view bytes) {
  return steal(PyBytes_FromStringAndSize(bytes.data(), static_cast<Py_ssize_t>(bytes.size())));
}

py::object float_of(double v) { return steal(PyFloat_FromDouble(v)); }
py::object int_of(std::int64_t v) { return steal(PyLong_FromLongLong(v)); }
py::object bool_of(bool v) { return py::reinterpret_borrow<py::object>(v ? Py_True : Py_False); }

py::object uuid_of(const char* sixteen_bytes) {
  uuid_t id;
  std::memcpy(id.bytes.data(), sixteen_bytes, 16);
  return uuid_to_python(id);
}

// A list of `n` items made by item(i); no object when an item is none.
template <class Item>
py::object list_of(std::size_t n, Item item) {
  py::object list = steal(PyList_New(static_cast<Py_ssize_t>(n)));
  for (std::size_t i = 0; i < n; ++i) {
    py::object element = item(i);
    if (!element) return py::object();
    PyList_SET_ITEM(list.ptr(), static_cast<Py_ssize_t>(i), element.release().ptr());
  }
  return list;
}

// Plain Python data from a cell, straight from its bytes or its parsed message.
class PythonValues {
 public:
  using Result = py::object;
  using Properties = py::dict;
  using Steps = py::list;
  static constexpr bool kChecked = true;  // the decoder checked every cell it kept
  PythonValues(const GeometryTransform& transform, const SpatialReference* sr, geometry_t& scratch)
      : transform_(transform), sr_(sr), scratch_(scratch) {}

  bool null(Result& r) { return set(r, py::none()); }
  bool no_array(Result& r) { return set(r, py::none()); }
  bool no_object(Result& r) { return set(r, py::none()); }
  bool no_path(Result& r) { return set(r, py::none()); }
  bool single(float v, Result& r) { return set(r, float_of(v)); }
  bool text(std::string_view v, Result& r) { return set(r, utf8(v)); }
  bool blob(std::string_view v, Result& r) { return set(r, bytes_of(v)); }
  bool uuid(const char* v, Result& r) { return set(r, uuid_of(v)); }
  bool real(double v, Result& r) { return set(r, float_of(v)); }
  bool integer(std::int64_t v, Result& r) { return set(r, int_of(v)); }
  bool boolean(bool v, Result& r) { return set(r, bool_of(v)); }
  bool date_time(std::int64_t millis, Result& r) { return set(r, millis_to_python(millis)); }
  template <class Geometry>
  bool geometry(const Geometry& g, Result& r) {
    unpack_geometry(g, scratch_);
    restore_coordinates(scratch_, transform_);
    py::dict form = geometry_plain_form(scratch_, sr_);
    untrack_if_atomic(form.ptr());
    return set(r, std::move(form));
  }
  template <class Next>
  bool list(std::size_t n, Next next, Result& r) {
    r = list_of(n, [&](std::size_t) {
      py::object item;
      return next(item) ? item : py::object();
    });
    return static_cast<bool>(r);
  }
  // The count was checked against the budget when the cell was kept.
  bool nulls(std::int64_t count, Result& r) {
    return set(r, list_of(static_cast<std::size_t>(count), [](std::size_t) { return py::none(); }));
  }

  Properties properties(std::size_t) { return py::dict(); }
  // A later pair with a key already present overwrites the earlier value in place.
  void property(Properties& d, const std::string& key, Result&& value) { set_item(d, c_text(key), value); }
  bool object(Properties&& props, Result& r) { return set(r, object_form(props)); }
  bool entity(const std::string& label, Result&& id, Properties&& props, Result& r) {
    return set(r, entity_form(c_text(label), id, props));
  }
  bool relationship(const std::string& type, Result&& id, Result&& origin, Result&& destination,
                    Properties&& props, Result& r) {
    return set(r, relationship_form(c_text(type), id, origin, destination, props));
  }
  Steps steps(std::size_t) { return py::list(); }
  void step(Steps& steps, Result&& step) { steps.append(step); }
  bool path(Steps&& steps, Result& r) { return set(r, path_form(steps)); }

 private:
  static bool set(Result& r, py::object value) {
    r = std::move(value);
    return true;
  }

  const GeometryTransform& transform_;
  const SpatialReference* sr_;
  geometry_t& scratch_;
};

}  // namespace

WireCellConverter::WireCellConverter(const GeometryTransform& transform, const SpatialReference* sr)
    : transform_(transform), sr_(plain_form_spatial_reference(sr)) {}

void WireCellConverter::put_row(const WireCell* cells, std::size_t n, PyObject* row) {
  for (std::size_t i = 0; i < n; ++i) {
    PyList_SET_ITEM(row, static_cast<Py_ssize_t>(i), cell(cells[i]).release().ptr());
  }
}

py::object WireCellConverter::cell(const WireCell& cell) {
  PythonValues visitor(transform_, sr_, scratch_);
  py::object out;
  if (cell.message != nullptr) {
    MessageReader<PythonValues>(visitor).any(*cell.message, out);
  } else if (!cell_wire::CellReader<PythonValues>(visitor).any(cell.bytes, out)) {
    throw std::logic_error("A cell kept as plain bytes is no longer readable.");
  }
  return out;
}

}  // namespace lorengraph::py_values
