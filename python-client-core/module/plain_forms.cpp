#include "plain_forms.h"

#include <algorithm>

#include "gc_untrack.h"
#include "geometry.h"
#include "nesting.h"
#include "objects.h"
#include "plain_keys.h"
#include "value_caster.h"

namespace py = pybind11;

namespace lorengraph::py_values {

py::str c_text(const std::string& text) {
  PyObject* str = PyUnicode_FromString(text.c_str());
  if (str == nullptr) {
    PyErr_Clear();
    throw std::runtime_error("Could not allocate string object!");
  }
  return py::reinterpret_steal<py::str>(str);
}

namespace {

// The JSON-style dictionary of a geometry; "spatialReference" when `sr_form` is given. A
// geometry built in memory has its parts checked against its coordinates here; a decoded one
// (kRead) had them checked as it was read.
template <bool kRead>
class GeometryForm {
 public:
  static py::dict build(const geometry_t& g, py::handle sr_form) {
    const PlainKeys& k = PlainKeys::get();
    py::dict d;
    switch (g.geometry_type) {
      case ovraGeometryPoint: {
        if (g.coords.size() < point_width(g)) throw std::invalid_argument("Invalid geometry.");
        d[k.x] = g.coords[0];
        d[k.y] = g.coords[1];
        if (g.has_z) d[k.z] = g.coords[2];
        if (g.has_m) d[k.m] = g.coords[g.has_z ? 3 : 2];
        break;
      }
      case ovraGeometryMultipoint: {
        flags(g, d);
        py::list first = parts(g, 1);  // a multipoint is its first part
        d[k.points] = first.empty() ? py::list() : py::list(first[0]);
        break;
      }
      case ovraGeometryPolyline:
      case ovraGeometryPolygon: {
        flags(g, d);
        d[g.geometry_type == ovraGeometryPolyline ? k.paths : k.rings] = parts(g, g.lengths.size());
        break;
      }
      default: throw std::invalid_argument("Unknown or unsupported geometry type.");
    }
    if (sr_form) set_item(d, k.spatial_reference, sr_form);
    return d;
  }

 private:
  static py::list points(const geometry_t& g, std::size_t first, std::size_t count) {
    const std::size_t width = point_width(g);
    py::list out(count);
    for (std::size_t p = 0; p < count; ++p) {
      py::list point(width);
      for (std::size_t k = 0; k < width; ++k) {
        PyList_SET_ITEM(point.ptr(), static_cast<Py_ssize_t>(k),
                        py::float_(g.coords[first + p * width + k]).release().ptr());
      }
      PyList_SET_ITEM(out.ptr(), static_cast<Py_ssize_t>(p), point.release().ptr());
    }
    return out;
  }

  // The first `max_parts` parts, each a list of points; a part of a geometry built in memory
  // that reaches past the coordinates raises "Invalid geometry." rather than reading beyond them.
  static py::list parts(const geometry_t& g, std::size_t max_parts) {
    const std::uint64_t width = point_width(g);
    const std::uint64_t size = g.coords.size();
    const std::size_t n = std::min(g.lengths.size(), max_parts);
    std::uint64_t start = 0;  // in points, never beyond size / width
    py::list out(n);
    for (std::size_t i = 0; i < n; ++i) {
      const std::int32_t length = g.lengths[i];
      if (!kRead && (length < 0 || (start + static_cast<std::uint64_t>(length)) * width > size)) {
        throw std::invalid_argument("Invalid geometry.");
      }
      py::list part = points(g, static_cast<std::size_t>(start * width), static_cast<std::size_t>(length));
      PyList_SET_ITEM(out.ptr(), static_cast<Py_ssize_t>(i), part.release().ptr());
      start += static_cast<std::uint64_t>(length);
    }
    return out;
  }

  static void flags(const geometry_t& g, const py::dict& d) {
    const PlainKeys& k = PlainKeys::get();
    if (g.has_z) d[k.has_z] = true;
    if (g.has_m) d[k.has_m] = true;
  }
};

class PlainFormBuilder {
 public:
  // The spatial reference's form is made once, and shared by every geometry of the value.
  explicit PlainFormBuilder(const SpatialReference* sr) {
    if (const SpatialReference* set = plain_form_spatial_reference(sr))
      sr_form_ = spatial_reference_dict(*set);
  }

  py::object value(const value_t& v) {
    switch (v.index()) {
      case 9: return form(std::get<9>(v));
      case 10: return form(std::get<10>(v));
      case 11: return form(std::get<11>(v));
      case 12: return form(std::get<12>(v));
      case 13: return form(std::get<13>(v));
      case 14: return form(std::get<14>(v));
      default: return value_to_python(v);  // scalars read as native values do
    }
  }

 private:
  py::object form(const std::shared_ptr<geometry_t>& g) {
    return g ? py::object(geometry_plain_form(*g, sr_form_)) : py::none();
  }

  py::object form(const std::shared_ptr<ObjectValue>& o) {
    if (!o) return py::none();
    NestingGuard guard(depth_);
    return object_form(properties(o->properties));
  }

  py::object form(const std::shared_ptr<EntityValue>& e) {
    if (!e) return py::none();
    NestingGuard guard(depth_);
    // Built in the order decoding reads them, so that the first failure is the same.
    py::object props = properties(e->properties), type_name = c_text(e->type_name), id = value(e->id);
    return entity_form(type_name, id, props);
  }

  py::object form(const std::shared_ptr<RelationshipValue>& r) {
    if (!r) return py::none();
    NestingGuard guard(depth_);
    py::object props = properties(r->properties), type_name = c_text(r->type_name), id = value(r->id),
               origin = value(r->origin_id), destination = value(r->destination_id);
    return relationship_form(type_name, id, origin, destination, props);
  }

  // A path built in memory may hold any counts: a wrong one is an error here, where the
  // wire's reader voids the path.
  py::object form(const std::shared_ptr<PathValue>& p) {
    if (!p) return py::none();
    NestingGuard guard(depth_);
    if (p->entities.size() != p->relationships.size() + 1) {
      throw std::invalid_argument(
          "Path value had an incorrect number of entities vs number of relationships.");
    }
    py::list steps;
    steps.append(form(p->entities[0]));
    for (std::size_t i = 0; i < p->relationships.size(); ++i) {
      steps.append(form(p->relationships[i]));
      steps.append(form(p->entities[i + 1]));
    }
    return path_form(steps);
  }

  py::object form(const std::shared_ptr<ArrayValue>& a) {
    if (!a) return py::none();
    NestingGuard guard(depth_);
    py::list items(a->values.size());
    for (std::size_t i = 0; i < a->values.size(); ++i) {
      py::object item = value(a->values[i]);
      PyList_SET_ITEM(items.ptr(), static_cast<Py_ssize_t>(i), item.release().ptr());
    }
    return std::move(items);
  }

  // A later pair with a key already present overwrites the earlier value in place.
  py::dict properties(const PropertyList& list) {
    py::dict d;
    for (const auto& [key, v] : list.key_value_pairs()) d[c_text(key)] = value(v);
    return d;
  }

  py::object sr_form_;
  int depth_ = 0;
};

// {"_objectType": kind, key: content}: the form of objects and paths.
py::dict kind_form(py::handle kind, py::handle key, py::handle content) {
  py::dict d;
  set_item(d, PlainKeys::get().object_type, kind);
  set_item(d, key, content);
  return d;
}

// Entities and relationships share one form; a relationship adds its end points before the
// properties.
py::dict named_form(py::handle kind, py::handle type_name, py::handle id, const py::handle* ends,
                    py::handle properties) {
  const PlainKeys& k = PlainKeys::get();
  py::dict d;
  set_item(d, k.object_type, kind);
  set_item(d, k.type_name, type_name);
  set_item(d, k.id, id);
  if (ends != nullptr) {
    set_item(d, k.origin, ends[0]);
    set_item(d, k.destination, ends[1]);
  }
  set_item(d, k.properties, properties);
  return d;
}

}  // namespace

py::dict spatial_reference_dict(const SpatialReference& sr) {
  py::dict d;
  if (sr.wkid != 0) d["wkid"] = sr.wkid;
  if (sr.latestWkid != 0) d["latestWkid"] = sr.latestWkid;
  if (!sr.wkt.empty()) d["wkt"] = sr.wkt;
  return d;
}

py::dict geometry_plain_form(const geometry_t& g, py::handle sr_form) {
  return GeometryForm<false>::build(g, sr_form);
}

py::dict read_geometry_plain_form(const geometry_t& g, py::handle sr_form) {
  return GeometryForm<true>::build(g, sr_form);
}

const SpatialReference* plain_form_spatial_reference(const SpatialReference* sr) {
  return sr && sr->is_set() ? sr : nullptr;
}

void set_item(const py::dict& d, py::handle key, py::handle value) {
  if (PyDict_SetItem(d.ptr(), key.ptr(), value.ptr()) != 0) throw py::error_already_set();
}

py::dict object_form(py::handle properties) {
  const PlainKeys& k = PlainKeys::get();
  return kind_form(k.object, k.properties, properties);
}

py::dict entity_form(py::handle type_name, py::handle id, py::handle properties) {
  return named_form(PlainKeys::get().entity, type_name, id, nullptr, properties);
}

py::dict relationship_form(py::handle type_name, py::handle id, py::handle origin, py::handle destination,
                           py::handle properties) {
  const py::handle ends[] = {origin, destination};
  return named_form(PlainKeys::get().relationship, type_name, id, ends, properties);
}

py::dict path_form(py::handle steps) {
  const PlainKeys& k = PlainKeys::get();
  return kind_form(k.path_kind, k.path, steps);
}

py::object to_plain_object(const value_t& value, const SpatialReference* sr) {
  return PlainFormBuilder(sr).value(value);
}

}  // namespace lorengraph::py_values
