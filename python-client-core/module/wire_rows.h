// Query result cells straight from their wire messages to plain Python data, with no value_t
// in between. Gives exactly what decoding a cell and taking its plain form gives.
#pragma once

#include <pybind11/pybind11.h>

#include "geometry.h"
#include "quantization.h"
#include "spatial_reference.h"

namespace ovraPBuffer::graph {
class AnyValue;
}  // namespace ovraPBuffer::graph

namespace lorengraph::py_values {

class WireCellConverter {
 public:
  // `transform` restores geometry coordinates; geometries get "spatialReference" from `sr`
  // when it is given and set.
  WireCellConverter(const GeometryTransform& transform, const SpatialReference* sr);

  // The plain form of a cell that passed check_any_value; a new reference.
  pybind11::object cell(const ovraPBuffer::graph::AnyValue& message);

 private:
  const GeometryTransform& transform_;
  const SpatialReference* sr_;
  geometry_t scratch_;  // reused for each geometry's restored coordinates
};

}  // namespace lorengraph::py_values
