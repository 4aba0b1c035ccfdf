#include "dictionary_forms.h"

#include <string>

#include "cpython_calls.h"
#include "exact_loads.h"
#include "geometry.h"
#include "nesting.h"
#include "objects.h"
#include "plain_keys.h"
#include "value_caster.h"

namespace py = pybind11;

namespace lorengraph::py_values {

namespace {

// A value of the wrong kind under `key`: the binding library's cast error (a RuntimeError),
// but naming the key and what it must hold.
[[noreturn]] void wrong_kind(const char* key, py::handle value, const char* expected) {
  throw py::cast_error(std::string("Key \"") + key + "\" must hold " + expected + ", not " +
                       Py_TYPE(value.ptr())->tp_name);
}

// `value` as T (str also from bytes, float from any number, as pybind11 converts).
template <class T>
T as(py::handle value, const char* key, const char* expected) {
  T out{};
  if (!bindings::load_by_caster(value.ptr(), true, out)) wrong_kind(key, value, expected);
  return out;
}

// Text under `key`: exact str and bytes directly, anything else as the caster takes it.
std::string text(py::handle value, const char* key, const char* expected) {
  std::string out;
  if (load_text(value.ptr(), out)) return out;
  return as<std::string>(value, key, expected);
}

class DictionaryFormReader {
 public:
  // The object handed to the encoder: anything that is no form and loads as no value (an int
  // beyond 64 bits included) is null, which the encoder refuses as no entity or relationship.
  value_t object(py::handle obj) {
    if (PyDict_Check(obj.ptr())) return form(py::reinterpret_borrow<py::dict>(obj));
    value_t out;
    try {
      return load_value(obj, true, out) ? out : value_t{};
    } catch (const py::type_error&) {
      return value_t{};
    }
  }

 private:
  // A value inside a form, under `key`: one no value kind accepts would be sent as null,
  // overwriting what the service holds, so it is refused.
  value_t value(py::handle obj, const std::string& key) {
    if (PyDict_Check(obj.ptr())) return form(py::reinterpret_borrow<py::dict>(obj));
    value_t out;
    try {
      if (load_value(obj, true, out)) return out;
    } catch (const py::type_error& refused) {  // said why: an int beyond 64 bits
      throw py::type_error(std::string(refused.what()) + ", under key \"" + key + "\"");
    }
    throw py::type_error("No value kind accepts the " + std::string(Py_TYPE(obj.ptr())->tp_name) +
                         " under key \"" + key + "\"");
  }

  value_t form(const py::dict& d) {
    NestingGuard guard(depth_);
    const std::string type = text(item(d, keys_.object_type), plain_key::object_type, "a str");
    if (type == plain_kind::entity) {
      auto e = std::make_shared<EntityValue>();
      read_named(d, *e);
      return e;
    }
    if (type == plain_kind::relationship) {
      auto r = std::make_shared<RelationshipValue>();
      read_named(d, *r);
      r->origin_id = value(item(d, keys_.origin), plain_key::origin);
      r->destination_id = value(item(d, keys_.destination), plain_key::destination);
      return r;
    }
    if (type == plain_kind::geometry) return geometry(d);
    return null_t{};
  }

  // d[key], raising KeyError when absent (dict subclasses keep their own lookup).
  static py::object item(const py::dict& d, const py::object& key) { return d[key]; }

  template <class Named>
  void read_named(const py::dict& d, Named& target) {
    target.type_name = text(item(d, keys_.type_name), plain_key::type_name, "a str");
    target.id = value(item(d, keys_.id), plain_key::id);
    const py::dict properties(item(d, keys_.properties));  // anything dict() accepts
    auto& pairs = target.properties.mutable_pairs();
    pairs.reserve(properties.size());
    for (const auto& pair : properties) {
      auto name = text(pair.first, plain_key::properties, "str keys");
      if (name.empty()) continue;
      value_t v = value(pair.second, name);
      pairs.emplace_back(std::move(name), std::move(v));
    }
  }

  static void append_point(const py::handle point, const char* key, std::vector<double>& coords) {
    if (append_exact_floats(point.ptr(), coords)) return;
    for (const py::handle number : as<py::sequence>(point, key, "sequences of numbers")) {
      coords.push_back(as<double>(number, key, "numbers"));
    }
  }

  // One part per element of `parts` (each a sequence of points).
  static void append_parts(const py::handle parts, const char* key, geometry_t& g) {
    for (const py::handle part : as<py::sequence>(parts, key, "a sequence of parts")) {
      const auto points = as<py::sequence>(part, key, "sequences of points");
      g.lengths.push_back(static_cast<std::int32_t>(points.size()));
      for (const py::handle point : points) append_point(point, key, g.coords);
    }
  }

  void read_flags(const py::dict& d, geometry_t& g) {
    if (d.contains(keys_.has_z)) g.has_z = as<bool>(d[keys_.has_z], plain_key::has_z, "a bool");
    if (d.contains(keys_.has_m)) g.has_m = as<bool>(d[keys_.has_m], plain_key::has_m, "a bool");
  }

  value_t geometry(const py::dict& d) {
    auto g = std::make_shared<geometry_t>();
    const auto coordinate = [&](const py::object& key, const char* name) {
      g->coords.push_back(as<double>(d[key], name, "a number"));
    };
    if (d.contains(keys_.x) && d.contains(keys_.y)) {
      g->geometry_type = ovraGeometryPoint;
      g->lengths.push_back(1);
      coordinate(keys_.x, plain_key::x);
      coordinate(keys_.y, plain_key::y);
      if (d.contains(keys_.z)) {
        g->has_z = true;
        coordinate(keys_.z, plain_key::z);
      }
      if (d.contains(keys_.m)) {
        g->has_m = true;
        coordinate(keys_.m, plain_key::m);
      }
    } else if (d.contains(keys_.points)) {
      g->geometry_type = ovraGeometryMultipoint;
      read_flags(d, *g);
      const auto points = as<py::sequence>(d[keys_.points], plain_key::points, "a sequence of points");
      g->lengths.push_back(static_cast<std::int32_t>(points.size()));
      for (const py::handle point : points) append_point(point, plain_key::points, g->coords);
    } else if (d.contains(keys_.rings)) {
      g->geometry_type = ovraGeometryPolygon;
      read_flags(d, *g);
      append_parts(d[keys_.rings], plain_key::rings, *g);
    } else if (d.contains(keys_.paths)) {
      g->geometry_type = ovraGeometryPolyline;
      read_flags(d, *g);
      append_parts(d[keys_.paths], plain_key::paths, *g);
    } else {
      return null_t{};
    }
    return g;
  }

  const PlainKeys& keys_ = PlainKeys::get();
  int depth_ = 0;
};

}  // namespace

value_t from_dictionary_form(py::handle obj) { return DictionaryFormReader().object(obj); }

}  // namespace lorengraph::py_values
