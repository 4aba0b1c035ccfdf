#include "wire_rows.h"

#include <cstring>

#include "cell_reader.h"
#include "gc_untrack.h"
#include "plain_forms.h"
#include "plain_keys.h"
#include "time_convert.h"
#include "uuid_objects.h"
#include "value.pb.h"
#include "value_codec.h"

namespace py = pybind11;
namespace pb = ovraPBuffer::graph;
using google::protobuf::RepeatedPtrField;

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

template <class Repeated, class Convert>
py::object list_of_all(const Repeated& in, Convert convert) {
  return list_of(static_cast<std::size_t>(in.size()),
                 [&](std::size_t i) { return convert(in[static_cast<int>(i)]); });
}

void set_item(py::handle dict, py::handle key, const py::object& value) {
  if (PyDict_SetItem(dict.ptr(), key.ptr(), value.ptr()) != 0) throw py::error_already_set();
}

// Decoding gives up on a property list at its first empty key: the object, entity or
// relationship holding it is then no object at all (None in its plain form).
bool all_keys_set(const RepeatedPtrField<pb::KeyValuePair>& pairs) {
  for (const pb::KeyValuePair& pair : pairs) {
    if (pair.key().empty()) return false;
  }
  return true;
}

bool path_is_whole(const pb::PathValue& m) {
  if (m.entities_size() != m.relationships_size() + 1) return false;
  for (const pb::EntityValue& e : m.entities()) {
    if (!all_keys_set(e.properties())) return false;
  }
  for (const pb::RelationshipValue& r : m.relationships()) {
    if (!all_keys_set(r.properties())) return false;
  }
  return true;
}

// The plain form of a geometry in grid units, restored in place.
py::object restored_geometry(geometry_t& g, const GeometryTransform& transform, const SpatialReference* sr) {
  restore_coordinates(g, transform);
  py::dict form = geometry_plain_form(g, sr);
  untrack_if_atomic(form.ptr());
  return std::move(form);
}

// Plain Python data from a cell the plain reader takes, straight from its bytes.
class BytesToPython {
 public:
  using Result = py::object;
  static constexpr bool kChecked = true;  // the decoder checked every plain cell it kept
  BytesToPython(const GeometryTransform& transform, const SpatialReference* sr, geometry_t& scratch)
      : transform_(transform), sr_(sr), scratch_(scratch) {}

  bool null(Result& r) { return set(r, py::none()); }
  bool no_array(Result& r) { return set(r, py::none()); }
  bool single(float v, Result& r) { return set(r, float_of(v)); }
  bool text(std::string_view v, Result& r) { return set(r, utf8(v)); }
  bool blob(std::string_view v, Result& r) { return set(r, bytes_of(v)); }
  bool uuid(const char* v, Result& r) { return set(r, uuid_of(v)); }
  bool real(double v, Result& r) { return set(r, float_of(v)); }
  bool integer(std::int64_t v, Result& r) { return set(r, int_of(v)); }
  bool boolean(bool v, Result& r) { return set(r, bool_of(v)); }
  bool date_time(std::int64_t millis, Result& r) { return set(r, millis_to_python(millis)); }
  bool geometry(const cell_wire::GeometryWire& wire, Result& r) {
    cell_wire::unpack_geometry(wire, scratch_);
    return set(r, restored_geometry(scratch_, transform_, sr_));
  }
  template <class Next>
  bool list(std::size_t n, Next next, Result& r) {
    r = list_of(n, [&](std::size_t) {
      py::object item;
      return next(item) ? item : py::object();
    });
    return static_cast<bool>(r);
  }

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

class WireCellWalk {
 public:
  WireCellWalk(const GeometryTransform& transform, const SpatialReference* sr, geometry_t& scratch)
      : transform_(transform), sr_(sr), scratch_(scratch) {}

  py::object any(const pb::AnyValue& message) {
    const pb::AnyValue* m = &message;
    while (m->value_case() == pb::AnyValue::kWrappedValue) m = &m->wrapped_value();
    const PlainKeys& k = PlainKeys::get();
    switch (m->value_case()) {
      case pb::AnyValue::kPrimitiveValue: return primitive(m->primitive_value());
      case pb::AnyValue::kArrayValue: return array(m->array_value());
      case pb::AnyValue::kObjectValue: {
        const auto& pairs = m->object_value().properties();
        if (!all_keys_set(pairs)) return py::none();
        py::dict d;
        set_item(d, k.object_type, k.object);
        set_item(d, k.properties, properties(pairs));
        return std::move(d);
      }
      case pb::AnyValue::kEntityValue: return entity(m->entity_value());
      case pb::AnyValue::kRelationshipValue: return relationship(m->relationship_value());
      case pb::AnyValue::kPathValue: return path(m->path_value());
      default: return py::none();
    }
  }

 private:
  py::object primitive(const pb::PrimitiveValue& m) {
    switch (m.value_case()) {
      case pb::PrimitiveValue::kStringValue: return utf8(m.string_value());
      case pb::PrimitiveValue::kFloatValue: return float_of(m.float_value());
      case pb::PrimitiveValue::kFloatIntValue: return float_of(static_cast<float>(m.float_int_value()));
      case pb::PrimitiveValue::kDoubleValue: return float_of(m.double_value());
      case pb::PrimitiveValue::kDoubleFloatValue: return float_of(m.double_float_value());
      case pb::PrimitiveValue::kDoubleIntValue: return float_of(static_cast<double>(m.double_int_value()));
      case pb::PrimitiveValue::kIntValue: return int_of(m.int_value());
      case pb::PrimitiveValue::kBoolValue: return bool_of(m.bool_value());
      case pb::PrimitiveValue::kUuidValue:
        return m.uuid_value().size() == 16 ? uuid_of(m.uuid_value().data()) : py::none();
      case pb::PrimitiveValue::kBlobValue: return bytes_of(m.blob_value());
      case pb::PrimitiveValue::kGeometryValue: return geometry(m.geometry_value());
      case pb::PrimitiveValue::kDateTimeValue: return millis_to_python(m.date_time_value());
      default: return py::none();
    }
  }

  py::object geometry(const pb::GeometryValue& m) {
    if (m.geometry_case() != pb::GeometryValue::kDefaultGeometry) return py::none();
    const auto& d = m.default_geometry();
    geometry_t& g = scratch_;
    g.geometry_type = geometry_type_from_wire(m.geometry_type());
    g.has_z = d.has_z();
    g.has_m = d.has_m();
    g.lengths.assign(d.lengths().begin(), d.lengths().end());
    g.coords.assign(d.coords().begin(), d.coords().end());
    return restored_geometry(g, transform_, sr_);
  }

  py::object array(const pb::ArrayValue& m) {
    switch (m.values_case()) {
      case pb::ArrayValue::kAnyValues:
        return list_of_all(m.any_values().value(), [&](const pb::AnyValue& v) { return any(v); });
      case pb::ArrayValue::kFloatValues:
        return list_of_all(m.float_values().value(), [](float v) { return float_of(v); });
      case pb::ArrayValue::kFloatIntValues:
        return list_of_all(m.float_int_values().value(),
                           [](std::int32_t v) { return float_of(static_cast<float>(v)); });
      case pb::ArrayValue::kDoubleValues:
        return list_of_all(m.double_values().value(), [](double v) { return float_of(v); });
      case pb::ArrayValue::kDoubleFloatValues:
        return list_of_all(m.double_float_values().value(), [](float v) { return float_of(v); });
      case pb::ArrayValue::kDoubleIntValues:
        return list_of_all(m.double_int_values().value(),
                           [](std::int64_t v) { return float_of(static_cast<double>(v)); });
      case pb::ArrayValue::kIntValues:
        return list_of_all(m.int_values().value(), [](std::int64_t v) { return int_of(v); });
      case pb::ArrayValue::kBoolValues:
        return list_of_all(m.bool_values().value(), [](bool v) { return bool_of(v); });
      case pb::ArrayValue::kNullValues:
        return list_of(static_cast<std::size_t>(m.null_values().count()),
                       [](std::size_t) { return py::none(); });
      case pb::ArrayValue::kUuidValues: {
        const std::string& bytes = m.uuid_values();
        if (bytes.size() % 16 != 0) return py::none();
        return list_of(bytes.size() / 16, [&](std::size_t i) { return uuid_of(bytes.data() + i * 16); });
      }
      case pb::ArrayValue::kDateTimeValues:
        return list_of_all(m.date_time_values().value(), [](std::int64_t v) { return millis_to_python(v); });
      case pb::ArrayValue::kStringValues:
        return list_of_all(m.string_values().value(), [](const std::string& v) { return utf8(v); });
      case pb::ArrayValue::kBlobValues:
        return list_of_all(m.blob_values().value(), [](const std::string& v) { return bytes_of(v); });
      case pb::ArrayValue::kGeometryValues:
        return list_of_all(m.geometry_values().value(),
                           [&](const pb::GeometryValue& g) { return geometry(g); });
      default: return py::none();
    }
  }

  // A later pair with a key already present overwrites the earlier value in place.
  py::dict properties(const RepeatedPtrField<pb::KeyValuePair>& pairs) {
    py::dict d;
    for (const pb::KeyValuePair& pair : pairs) {
      py::object value = pair.has_value() ? any(pair.value()) : py::none();
      set_item(d, c_text(pair.key()), value);
    }
    return d;
  }

  py::object id(bool present, const pb::AnyValue& m) { return present ? any(m) : py::none(); }

  py::object entity(const pb::EntityValue& m) { return named(m, m.label(), nullptr); }
  py::object relationship(const pb::RelationshipValue& m) { return named(m, m.type(), &m); }

  // Entities and relationships share one form; a relationship adds its end points before the
  // properties.
  template <class Message>
  py::object named(const Message& m, const std::string& type_name,
                   const pb::RelationshipValue* relationship) {
    if (!all_keys_set(m.properties())) return py::none();
    const PlainKeys& k = PlainKeys::get();
    py::dict d;
    set_item(d, k.object_type, relationship ? k.relationship : k.entity);
    set_item(d, k.type_name, c_text(type_name));
    set_item(d, k.id, id(m.has_id(), m.id()));
    if (relationship) {
      set_item(d, k.origin, id(relationship->has_origin_id(), relationship->origin_id()));
      set_item(d, k.destination, id(relationship->has_destination_id(), relationship->destination_id()));
    }
    set_item(d, k.properties, properties(m.properties()));
    return std::move(d);
  }

  py::object path(const pb::PathValue& m) {
    if (!path_is_whole(m)) return py::none();
    const PlainKeys& k = PlainKeys::get();
    py::object steps =
        list_of(static_cast<std::size_t>(m.entities_size() + m.relationships_size()), [&](std::size_t i) {
          const int step = static_cast<int>(i / 2);
          return i % 2 == 0 ? entity(m.entities(step)) : relationship(m.relationships(step));
        });
    py::dict d;
    set_item(d, k.object_type, k.path_kind);
    set_item(d, k.path, steps);
    return std::move(d);
  }

  const GeometryTransform& transform_;
  const SpatialReference* sr_;
  geometry_t& scratch_;
};

WireCellConverter::WireCellConverter(const GeometryTransform& transform, const SpatialReference* sr)
    : transform_(transform), sr_(plain_form_spatial_reference(sr)) {}

void WireCellConverter::put_row(const WireCell* cells, std::size_t n, PyObject* row) {
  for (std::size_t i = 0; i < n; ++i) {
    PyList_SET_ITEM(row, static_cast<Py_ssize_t>(i), cell(cells[i]).release().ptr());
  }
}

py::object WireCellConverter::cell(const WireCell& cell) {
  if (cell.message != nullptr) return WireCellWalk(transform_, sr_, scratch_).any(*cell.message);
  BytesToPython visitor(transform_, sr_, scratch_);
  py::object out;
  if (!cell_wire::CellReader<BytesToPython>(visitor).any(cell.bytes, out)) {
    throw std::logic_error("A cell kept as plain bytes is no longer readable.");
  }
  return out;
}

}  // namespace lorengraph::py_values
