/*
 * Builds the serialized graph search request from the encoder's fields. encode hands
 * encode_request and result_ to capture_encoding. encode_request refuses an empty query and
 * derives one quantization context from the input parameters, which both the identifier filter and
 * the spatial filter geometry are encoded with. It then copies each field into a
 * GraphSearchRequest, turning the category and spatial relation enums into their wire values, and
 * serializes the message into result_'s byte buffer. The named type filter strings are moved into
 * the request and then cleared, so the encoder's own list is left holding empty names.
 */
#include "search_request_encoder.h"

#include <stdexcept>

#include "error_capture.h"
#include "query.pb.h"
#include "value_codec.h"

namespace pb = ovraPBuffer::graph;

namespace lorengraph {

namespace {

// An identifier of the filter is an element of the request's (level 0) ids_filter any_values.
constexpr int kFilterIdentifierLevel = 3;
constexpr int kFilterGeometryLevel = 1;

// The wire numbers the categories 1, 2, 3; in memory `both` is 4.
pb::NamedTypeCategory category_to_wire(ovraNamedTypeCategory category) {
  // Each of the three enumerators maps to its wire value. Any other value falls out of the switch
  // to the status error below.
  switch (category) {
    case ovraNamedTypeCategory::entity: return pb::ovraTypeEntity;
    case ovraNamedTypeCategory::relationship: return pb::ovraTypeRelationship;
    case ovraNamedTypeCategory::both: return pb::ovraTypeBoth;
  }
  throw_status_error(KG_E_NOTIMPL);
}

ovraPBuffer::OvraTypes_SpatialRelationship relation_to_wire(ovraSpatialRelation relation) {
  // The cast keeps the number, so relation n is sent as wire value n: 3 stays 3. A negative value
  // or anything from 8 up raises KG_E_NOTIMPL instead.
  const auto value = static_cast<std::int32_t>(relation);
  if (value < 0 || value > 7) throw_status_error(KG_E_NOTIMPL);
  return static_cast<ovraPBuffer::OvraTypes_SpatialRelationship>(value);
}

}  // namespace

void GraphSearchRequestEncoder::encode() {
  capture_encoding(result_, [this] { encode_request(); });
}

void GraphSearchRequestEncoder::encode_request() {
  // Refused before any field is set, so no request is built for an empty query.
  if (search_query.empty()) throw std::invalid_argument("Empty search query.");
  const QuantizationContext context = request_quantization_context(input_quantization_parameters);

  pb::GraphSearchRequest request;
  request.set_search_query(search_query);
  request.set_feature_encoding(ovraPBuffer::OvraTypes::ovraDefault);
  request.set_return_geometry(return_geometry);
  request.set_return_search_context(return_search_context);
  request.set_type_category_filter(category_to_wire(type_category_filter));
  // Names are moved rather than copied. The second loop empties the moved-from strings, so their
  // contents after the call do not depend on what a move leaves behind.
  for (std::string& name : named_types_filter) request.add_named_type_filter(std::move(name));
  for (std::string& name : named_types_filter) name.clear();

  // Identifiers always travel one AnyValue each, never as a typed array.
  if (ids_filter && ids_filter->count() > 0) {
    auto* ids = request.mutable_ids_filter()->mutable_any_values()->mutable_value();
    for (value_t& id : ids_filter->values) {
      // A failing status from any identifier ends the encoding at that identifier.
      check_status(encode_any_value(context, id, ids->Add(), kFilterIdentifierLevel));
    }
  }
  request.set_start_index(start_index);
  request.set_max_num_results(max_num_results);
  if (spatial_filter_geometry) {
    // A negative return from encode_geometry means the geometry could not be written, and it is
    // reported as invalid input.
    if (encode_geometry(context, spatial_filter_geometry, request.mutable_spatial_filter_geometry(),
                        kFilterGeometryLevel) < 0) {
      throw std::invalid_argument("Invalid spatial filter geometry provided.");
    }
  }
  // The sub-message is reached through a lambda because protobuf's mutable_ accessor creates the
  // field when called, so the field can stay absent unless a reference is written.
  write_spatial_reference_if_set(input_spatial_reference,
                                 [&] { return request.mutable_input_spatial_reference(); });
  request.set_spatial_filter_relation(relation_to_wire(spatial_filter_relation));
  write_request_settings(*this, context, request);
  // The bytes go into result_'s buffer, which is what get_encoding_result exposes after encode.
  request.SerializeToString(&result_.byte_buffer.bytes);
}

}  // namespace lorengraph
