// Query result cells straight from their wire bytes or parsed messages to plain Python data,
// with no value_t in between. Gives exactly what decoding a cell and taking its plain form gives.
#pragma once

#include <pybind11/pybind11.h>

#include "geometry.h"
#include "quantization.h"
#include "query_result_decoder.h"
#include "spatial_reference.h"

namespace lorengraph::py_values {

class WireCellConverter {
 public:
  // `transform` restores geometry coordinates; geometries get "spatialReference" from `sr`
  // when it is given and set.
  WireCellConverter(const GeometryTransform& transform, const SpatialReference* sr);

  // The plain forms of a row's `n` cells, put into the new list `row` of that length.
  void put_row(const WireCell* cells, std::size_t n, PyObject* row);

 private:
  // The plain form of a cell the decoder kept; a new reference.
  pybind11::object cell(const WireCell& cell);

  const GeometryTransform& transform_;
  const SpatialReference* sr_;
  geometry_t scratch_;  // reused for each geometry's restored coordinates
};

}  // namespace lorengraph::py_values
