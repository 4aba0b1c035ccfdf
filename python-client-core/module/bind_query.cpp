// Python bindings of the query path: EncodingResult, the request encoder, the result decoder.
#include <pybind11/stl.h>

#include "cpython_calls.h"
#include "gc_untrack.h"
#include "plain_forms.h"
#include "query_request_encoder.h"
#include "query_result_decoder.h"
#include "registration.h"
#include "stream_chunk.h"
#include "value_caster.h"
#include "wire_rows.h"

namespace py = pybind11;

namespace lorengraph::bindings {

namespace {

// Each cell as plain Python data, geometries with the data model's spatial reference;
// None for every column while there is no current row. Cells are built straight from their
// wire messages on the wire route, from their native values on the other.
py::list current_row(const GraphQueryDecoder& decoder) {
  // The column count and the cell layout come from the header, so a row cannot be built before it.
  // Run inside guarded, the invalid_argument reaches Python as ValueError.
  if (!decoder.header_parsed()) throw std::invalid_argument("Decoder has not parsed the header yet.");
  const std::size_t columns = decoder.column_count();
  // With no data model set, geometries are converted with a null spatial reference.
  const SpatialReference* sr = decoder.data_model ? &decoder.data_model->spatial_reference : nullptr;
  // py::list(columns) makes a list whose slots are still empty. Both paths below must fill every
  // slot before the list is returned.
  py::list row(columns);
  const bool has_row = decoder.has_current_row();
  // On the wire route, put_row writes every cell straight into the list's slots. The loop below
  // handles the other route and the no-row case.
  if (has_row && decoder.route() == CellRoute::wire_cells) {
    py_values::WireCellConverter(decoder.output_transform(), sr, py_values::row_names(decoder))
        .put_row(decoder.current_cells(), columns, decoder.tape(), row.ptr());
    return row;
  }
  for (std::size_t i = 0; i < columns; ++i) {
    // release() hands the reference to PyList_SET_ITEM. That call takes ownership without
    // releasing the previous slot content, which works here only because each slot is still empty.
    py::object cell = has_row ? py_values::to_plain_object(decoder.current_row()[i], sr) : py::none();
    PyList_SET_ITEM(row.ptr(), static_cast<Py_ssize_t>(i), cell.release().ptr());
  }
  return row;
}

// next_row and get_current_row run once per row. As plain CPython methods they skip the
// binding library's argument dispatch, which costs more than converting a row of cells.
GraphQueryDecoder* decoder_of(PyObject* self) {
  // native returns nullptr both for a foreign object and for an instance whose __init__ never ran.
  // In both cases a TypeError is set, and the nullptr tells CPython the call failed.
  auto* decoder = native<GraphQueryDecoder>(self);
  if (decoder == nullptr) PyErr_SetString(PyExc_TypeError, "GraphQueryDecoder.__init__() was not called");
  return decoder;
}

PyObject* next_row_method(PyObject* self, PyObject*) {
  // guarded turns any C++ exception from next_row into the matching Python error and returns
  // nullptr.
  return guarded([&]() -> PyObject* {
    GraphQueryDecoder* decoder = decoder_of(self);
    // PyBool_FromLong returns a new reference, which the caller owns.
    return decoder ? PyBool_FromLong(decoder->next_row()) : nullptr;
  });
}

PyObject* get_current_row_method(PyObject* self, PyObject*) {
  return guarded([&]() -> PyObject* {
    GraphQueryDecoder* decoder = decoder_of(self);
    // release() passes the new list reference to CPython without a decrement.
    return decoder ? current_row(*decoder).release().ptr() : nullptr;
  });
}

// These definitions live at namespace scope because the descriptor made from them keeps a pointer
// to them for the life of the type. With METH_NOARGS, CPython itself rejects any argument passed
// to next_row or get_current_row.
PyMethodDef next_row_def = {"next_row", next_row_method, METH_NOARGS, docs::GraphQueryDecoder_next_row};
PyMethodDef get_current_row_def = {"get_current_row", get_current_row_method, METH_NOARGS,
                                   docs::GraphQueryDecoder_get_current_row};

// PyDescr_NewMethod returns a new reference, adopted by reinterpret_steal, then stored on the
// class with setattr. A failure in creation comes back to the caller as error_already_set.
void def_method(py::handle cls, PyMethodDef* def) {
  PyObject* method = PyDescr_NewMethod(reinterpret_cast<PyTypeObject*>(cls.ptr()), def);
  if (method == nullptr) throw py::error_already_set();
  py::setattr(cls, def->ml_name, py::reinterpret_steal<py::object>(method));
}

}  // namespace

void register_query_decoder(py::module_& m) {
  py::class_<GraphQueryDecoder, std::shared_ptr<GraphQueryDecoder>> decoder(m, "GraphQueryDecoder",
                                                                            docs::GraphQueryDecoder);
  // A decoder built from Python always uses CellRoute::wire_cells, so current_row takes the
  // per-cell loop only when there is no current row. error is returned by internal reference: the
  // Error object is not a copy and keeps the decoder alive while it is referenced.
  decoder.def(py::init([] { return std::make_shared<GraphQueryDecoder>(CellRoute::wire_cells); }))
      .def_readwrite("data_model", &GraphQueryDecoder::data_model, docs::GraphQueryDecoder_data_model)
      .def("has_error", &GraphQueryDecoder::has_error, docs::GraphQueryDecoder_has_error)
      .def_property_readonly("error", &GraphQueryDecoder::error, py::return_value_policy::reference_internal,
                             docs::GraphQueryDecoder_error)
      .def(
          "push_buffer",
          [](GraphQueryDecoder& d, StreamChunk chunk) { return d.push_buffer(std::move(chunk.bytes)); },
          docs::GraphQueryDecoder_push_buffer)
      .def(
          "get_value",
          [](const GraphQueryDecoder& d, int index) { return py_values::value_or_none(d.get_value(index)); },
          docs::GraphQueryDecoder_get_value);
  // The two fast methods are attached after the pybind11 definitions, as plain descriptors on the
  // class.
  def_method(decoder, &next_row_def);
  def_method(decoder, &get_current_row_def);
}

void register_encoding_result(py::module_& m) {
  // EncodingResult has no constructor binding, so Python cannot create one directly. byte_buffer
  // copies the bytes into a new Python bytes object on every read.
  py::class_<EncodingResult>(m, "EncodingResult", docs::EncodingResult)
      .def_readonly("error", &EncodingResult::error)
      .def_property_readonly("byte_buffer",
                             [](const EncodingResult& r) { return py::bytes(r.byte_buffer.bytes); });
}

// The parameter methods operate on the encoder's params, either by key or by position.
// clear_params empties all of them.
void register_query_request_encoder(py::module_& m) {
  using E = GraphQueryRequestEncoder;
  py::class_<E, std::shared_ptr<E>> encoder(m, "GraphQueryRequestEncoder", docs::GraphQueryRequestEncoder);
  encoder.def(py::init<>())
      .def_readwrite("open_cypher_query", &E::open_cypher_query,
                     docs::GraphQueryRequestEncoder_open_cypher_query)
      .def(
          "param_count", [](const E& e) { return e.params.key_count(); },
          docs::GraphQueryRequestEncoder_param_count)
      .def(
          "clear_params", [](E& e) { e.params.clear(); }, docs::GraphQueryRequestEncoder_clear_params)
      .def(
          "set_param_key_value",
          [](E& e, std::string name, value_t value) {
            return e.params.set_key_value(std::move(name), std::move(value));
          },
          docs::GraphQueryRequestEncoder_set_param_key_value)
      .def(
          "append_param_key_value",
          [](E& e, std::string name, value_t value) {
            return e.params.append_key_value(std::move(name), std::move(value));
          },
          docs::GraphQueryRequestEncoder_append_param_key_value)
      .def(
          "put_param_value_at",
          [](E& e, int index, value_t value) { return e.params.put_value_at(index, std::move(value)); },
          docs::GraphQueryRequestEncoder_put_param_value_at);
  // The request settings and the encode method come from shared templates also applied to the
  // search encoder.
  def_request_settings(encoder);
  def_encode(encoder);
}

}  // namespace lorengraph::bindings
