// _lorengraph_testing: a test-only module that reaches conversions the public surface uses
// internally. Import _lorengraph first, so that the value classes are registered.
#include <pybind11/pybind11.h>

#include <memory>

#include "dictionary_forms.h"
#include "plain_forms.h"
#include "query_result_decoder.h"
#include "value_caster.h"
#include "whole_frame_decoder.h"

namespace py = pybind11;
using namespace lorengraph;

PYBIND11_MODULE(_lorengraph_testing, m) {
  m.def("from_dictionary_form", [](py::handle obj) { return py_values::from_dictionary_form(obj); });
  m.def("to_plain_object_with_spatial_reference", [](const value_t& value, const SpatialReference& sr) {
    return py_values::to_plain_object(value, &sr);
  });
  m.def("spatial_reference_dict", &py_values::spatial_reference_dict);
  // A decoder whose get_current_row goes through native values, as the class did before
  // rows came straight from the wire (the benchmarks compare the two); with
  // parse_whole_frames, every frame is parsed as one message first, the reference that
  // reading plain cells from the bytes is compared with.
  m.def(
      "decoder_through_native_values",
      [](bool parse_whole_frames) {
        return parse_whole_frames ? std::make_shared<WholeFrameDecoder>(CellRoute::native_values)
                                  : std::make_shared<GraphQueryDecoder>(CellRoute::native_values);
      },
      py::arg("parse_whole_frames") = false);
  // The module's decoder as it was before plain cells were read from the bytes: rows straight
  // from the wire, every frame parsed whole first.
  m.def("decoder_parsing_whole_frames", []() -> std::shared_ptr<GraphQueryDecoder> {
    return std::make_shared<WholeFrameDecoder>(CellRoute::wire_cells);
  });
  // The current row as native values would give it: each cell decoded into a value_t, then
  // its plain form, with the data model's spatial reference.
  m.def("row_through_native_values", [](const GraphQueryDecoder& d) {
    const SpatialReference* sr = d.data_model ? &d.data_model->spatial_reference : nullptr;
    py::list row;
    for (std::size_t i = 0; i < d.column_count(); ++i) {
      const value_t* v = d.get_value(static_cast<int>(i));
      row.append(v ? py_values::to_plain_object(*v, sr) : py::none());
    }
    return row;
  });
}
