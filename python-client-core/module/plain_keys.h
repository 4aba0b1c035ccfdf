// The keys and kind names of the plain dictionaries that stand for value objects and
// geometries: read from Python as dictionary forms, written for it as plain forms and rows.
#pragma once

#include <pybind11/pybind11.h>

namespace lorengraph::py_values {

namespace plain_key {
inline constexpr const char* object_type = "_objectType";
inline constexpr const char* type_name = "_typeName";
inline constexpr const char* id = "_id";
inline constexpr const char* properties = "_properties";
inline constexpr const char* origin = "_originEntityId";
inline constexpr const char* destination = "_destinationEntityId";
inline constexpr const char* path = "_path";
inline constexpr const char* x = "x";
inline constexpr const char* y = "y";
inline constexpr const char* z = "z";
inline constexpr const char* m = "m";
inline constexpr const char* points = "points";
inline constexpr const char* paths = "paths";
inline constexpr const char* rings = "rings";
inline constexpr const char* has_z = "hasZ";
inline constexpr const char* has_m = "hasM";
inline constexpr const char* spatial_reference = "spatialReference";
}  // namespace plain_key

// What the object type key holds for each kind.
namespace plain_kind {
inline constexpr const char* object = "object";
inline constexpr const char* entity = "entity";
inline constexpr const char* relationship = "relationship";
inline constexpr const char* path = "path";
inline constexpr const char* geometry = "geometry";  // read only: geometries are written without a kind
}  // namespace plain_kind

// The keys and kind names as Python strings, made once.
struct PlainKeys {
  pybind11::str object_type{plain_key::object_type}, type_name{plain_key::type_name}, id{plain_key::id},
      properties{plain_key::properties}, origin{plain_key::origin}, destination{plain_key::destination},
      path{plain_key::path}, x{plain_key::x}, y{plain_key::y}, z{plain_key::z}, m{plain_key::m},
      points{plain_key::points}, paths{plain_key::paths}, rings{plain_key::rings}, has_z{plain_key::has_z},
      has_m{plain_key::has_m}, spatial_reference{plain_key::spatial_reference};
  pybind11::str object{plain_kind::object}, entity{plain_kind::entity},
      relationship{plain_kind::relationship}, path_kind{plain_kind::path};

  static const PlainKeys& get() {
    static const PlainKeys* keys = new PlainKeys();  // lives as long as the interpreter
    return *keys;
  }
};

}  // namespace lorengraph::py_values
