/*
 * Builds a GraphQueryRequest from the openCypher text, the request settings and the bind
 * parameters, and serializes it into result_'s byte buffer; encode runs encode_request through
 * capture_encoding with result_.
 */
#include "query_request_encoder.h"

#include <stdexcept>

#include "error_capture.h"
#include "query.pb.h"
#include "value_codec.h"

namespace lorengraph {

namespace {

// A parameter's AnyValue is the value of a map entry of the request (level 0).
constexpr int kParameterLevel = 2;

}  // namespace

void GraphQueryRequestEncoder::encode() {
  capture_encoding(result_, [this] { encode_request(); });
}

void GraphQueryRequestEncoder::encode_request() {
  if (open_cypher_query.empty()) throw std::invalid_argument("Empty openCypher query.");
  const QuantizationContext context = request_quantization_context(input_quantization_parameters);

  ovraPBuffer::graph::GraphQueryRequest request;
  request.set_open_cypher_query(open_cypher_query);
  request.set_feature_encoding(ovraPBuffer::OvraTypes::ovraDefault);
  write_request_settings(*this, context, request);

  auto& parameters = *request.mutable_parameters();
  for (auto& [name, value] : params.mutable_pairs()) {
    if (name.empty()) throw std::invalid_argument("Encountered empty bind parameter name.");
    // A name already in the map, from an earlier pair, is rejected rather than overwritten.
    if (parameters.find(name) != parameters.end()) {
      throw std::invalid_argument("Encountered duplicate bind parameter names.");
    }
    auto& encoded = parameters[std::move(name)];
    // The moved-from name is left empty rather than in an unspecified state.
    name.clear();
    // Each value is encoded straight into its map slot at kParameterLevel, and its status goes
    // through check_status.
    check_status(encode_any_value(context, value, &encoded, kParameterLevel));
  }
  // Reached only when every parameter encoded; any throw above leaves the buffer unwritten.
  request.SerializeToString(&result_.byte_buffer.bytes);
}

}  // namespace lorengraph
