// Query result cells to plain Python data, with no value_t in between: a plain cell from the
// tape its check recorded (the bytes are not read again), another cell from its parsed message.
// Gives exactly what decoding a cell and taking its plain form gives.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>

#include <pybind11/pybind11.h>

#include "geometry.h"
#include "quantization.h"
#include "query_result_decoder.h"
#include "spatial_reference.h"

namespace lorengraph::py_values {

// What building rows keeps from one row to the next, for one decoder: property keys and type
// names made into str once each (as msgpack interns map keys), and the spatial reference's
// dictionary, made once and shared by every geometry of every row while the data model's
// spatial reference stays the same.
class RowNames {
 public:
  // The str of `name` up to its first zero byte; RuntimeError "Could not allocate string
  // object!" when it is not UTF-8.
  pybind11::object name(const std::string& name);
  // The dictionary form of `sr`, or no object when `sr` is null or not set.
  pybind11::handle spatial_reference_form(const SpatialReference* sr);

 private:
  // Bounds what a stream of ever new names can make the decoder keep.
  static constexpr std::size_t kMaxNames = 4096;
  static constexpr std::size_t kMaxNameBytes = 256;
  std::unordered_map<std::string, pybind11::object> names_;
  SpatialReference sr_;  // what sr_form_ is the form of
  pybind11::object sr_form_;
};

// The names kept for `decoder`'s rows, made on first use.
RowNames& row_names(const GraphQueryDecoder& decoder);

class WireCellConverter {
 public:
  // `transform` restores geometry coordinates; geometries get "spatialReference" from `sr`
  // when it is given and set.
  WireCellConverter(const GeometryTransform& transform, const SpatialReference* sr, RowNames& names);

  // The plain forms of a row's `n` cells, put into the new list `row` of that length.
  void put_row(const WireCell* cells, std::size_t n, const cell_wire::CellTape& tape, PyObject* row);

 private:
  const GeometryTransform& transform_;
  RowNames& names_;
  pybind11::handle sr_form_;
  geometry_t scratch_;  // reused for each geometry's restored coordinates
};

}  // namespace lorengraph::py_values
