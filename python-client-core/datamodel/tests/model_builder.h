// Wire data models for the tests, built with the schema's own message classes.
#pragma once

#include <memory>
#include <string>

#include "data_model_decoder.h"
#include "datamodel.pb.h"

namespace datamodel_test {

namespace pb = ovraPBuffer::graph;

// The smallest message the decoder accepts: database-native identifiers, unspecified hint.
inline pb::GraphDataModel minimal_model() {
  // Builds wire GraphDataModel messages for the tests and turns them back into decoded models.
  // minimal_model gives the identifier section that any accepted model needs. add_entity_type and
  // add_property append to that message and return the new part so callers can fill it in. decode
  // serializes the message and sends the bytes through the same entry point that network data
  // uses.
  pb::GraphDataModel model;
  auto* info = model.mutable_identifier_info();
  info->mutable_identifier_mapping_info()->mutable_database_native_identifier();
  info->mutable_identifier_generation_info()->set_uuid_method_hint(pb::MethodHint_UNSPECIFIED);
  return model;
}

inline pb::GraphProperty* add_property(pb::NamedObjectType* type, const std::string& name,
                                       int wire_field_type) {
  auto* property = type->add_properties();
  property->set_name(name);
  // The field type arrives as a plain int and is cast unchecked, so tests can also store numbers
  // that are outside the enum.
  property->set_field_type(static_cast<pb::FieldType>(wire_field_type));
  return property;
}

inline pb::NamedObjectType* add_entity_type(pb::GraphDataModel& model, const std::string& name) {
  // An entity type wraps a named object type, and callers only need the inner part, so that part
  // is what is returned.
  auto* type = model.add_entity_types()->mutable_named_object_type();
  type->set_name(name);
  return type;
}

inline std::shared_ptr<lorengraph::DataModel> decode(const pb::GraphDataModel& model) {
  // Going through serialized bytes means the decoder sees exactly the wire form. A null result
  // means the bytes were rejected.
  const std::string bytes = model.SerializeAsString();
  return lorengraph::decode_data_model_from_protocol_buffer(bytes.data(), bytes.size());
}

}  // namespace datamodel_test
