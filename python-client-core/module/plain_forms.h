// Values as plain Python data: scalars, lists and dictionaries with fixed keys.
#pragma once

#include <pybind11/pybind11.h>

#include "geometry.h"
#include "spatial_reference.h"
#include "value.h"

namespace lorengraph::py_values {

// {"wkid": ..., "latestWkid": ..., "wkt": ...}, each key only when its field is set;
// the vertical identifiers never appear.
pybind11::dict spatial_reference_dict(const SpatialReference& sr);

// Keys and type names become str up to their first zero byte; text that is not UTF-8
// raises RuntimeError "Could not allocate string object!".
pybind11::str c_text(const std::string& text);

// The spatial reference that plain-form geometries carry: `sr` when it is given and set.
const SpatialReference* plain_form_spatial_reference(const SpatialReference* sr);

// The JSON-style dictionary of a point, multipoint, polyline or polygon, with
// "spatialReference": `sr_form` (a spatial reference's dictionary, shared) when it is given;
// other types raise "Unknown or unsupported geometry type.", a point without a whole point's
// coordinates "Invalid geometry.". For a geometry built in memory, parts beyond the
// coordinates raise "Invalid geometry." too.
pybind11::dict geometry_plain_form(const geometry_t& g, pybind11::handle sr_form);
// The same for a decoded geometry, whose parts were checked against its coordinates as it was
// read: they are not checked again.
pybind11::dict read_geometry_plain_form(const geometry_t& g, pybind11::handle sr_form);

// d[key] = value, with CPython's own error raised when it fails.
void set_item(const pybind11::dict& d, pybind11::handle key, pybind11::handle value);

// The plain forms of objects, entities, relationships and paths, from their members already
// in plain form; the keys in the order callers see them.
pybind11::dict object_form(pybind11::handle properties);
pybind11::dict entity_form(pybind11::handle type_name, pybind11::handle id, pybind11::handle properties);
pybind11::dict relationship_form(pybind11::handle type_name, pybind11::handle id, pybind11::handle origin,
                                 pybind11::handle destination, pybind11::handle properties);
pybind11::dict path_form(pybind11::handle steps);

// The plain form of a value. Geometries nested anywhere in it get a "spatialReference"
// entry when `sr` is given and set.
pybind11::object to_plain_object(const value_t& value, const SpatialReference* sr = nullptr);

}  // namespace lorengraph::py_values
