// Bytes from the network: random and mutated models decode to a complete model or to none,
// never to a crash, an exception or a model that breaks its own invariants.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <google/protobuf/stubs/logging.h>

#include "model_builder.h"
#include "mutator.h"

namespace {

using namespace datamodel_test;
using namespace lorengraph;
using lorengraph::testing::Mutator;

// A model that uses every part of the message, so mutations reach every reader.
pb::GraphDataModel rich_model() {
  // Feeds the model decoder with three kinds of hostile input: byte-level mutations of a full
  // model, plain random bytes, and well-formed messages whose enumerations hold arbitrary numbers.
  // rich_model builds the starting model. expect_invariants checks every model that does decode,
  // and input that is rejected is simply skipped. Fixed seeds make every round repeatable, and the
  // fixture keeps protobuf logging quiet for the whole test.
  pb::GraphDataModel wire = minimal_model();
  wire.set_timestamp(1700000000000);
  wire.mutable_spatial_reference()->set_wkid(4326);
  wire.set_objectid_property("objectid");
  wire.set_globalid_property("globalid");
  wire.set_loren_managed(true);
  // Three entity types, with roles 0 to 2, each get thirteen properties. The field type is the
  // loop number f, so every field type from 1 to 13 appears once per entity type.
  for (int t = 0; t < 3; ++t) {
    auto* type = add_entity_type(wire, "Entity" + std::to_string(t));
    type->set_role(static_cast<pb::NamedObjectTypeRole>(t));
    for (int f = 1; f <= 13; ++f) {
      auto* property = add_property(type, "p" + std::to_string(f), f);
      property->set_role(static_cast<pb::PropertyRole>(f % 10));
      property->set_not_nullable(f % 2 == 0);
      auto* value = property->add_default_value();
      // f % 5 rotates the default through int, text, double, float and date-time wire values. Most
      // of these differ from the field type, so every conversion path gets mutated bytes.
      switch (f % 5) {
        case 0: value->set_int_value(f * 1000); break;
        case 1: value->set_string_value("12.5e1 text"); break;
        case 2: value->set_double_value(-3.75); break;
        case 3: value->set_float_value(2.5f); break;
        default: value->set_date_time_value(86400000); break;
      }
      if (f == 8) {
        property->set_geometry_type(ovraPBuffer::OvraTypes::ovraGeometryTypePolyline);
        auto* geometry = property->add_default_value()->mutable_geometry_value();  // second element: ignored
        geometry->mutable_default_geometry()->add_lengths(2);
      }
    }
    auto* index = type->add_field_indexes();
    index->set_name("idx");
    // The empty entry between the commas reaches the field-index reader. expect_invariants later
    // requires that every decoded index has at least one field.
    index->set_fields("p1,,p2");
  }
  auto* relationship = wire.add_relationship_types();
  relationship->mutable_named_object_type()->set_name("links");
  add_property(relationship->mutable_named_object_type(), "weight", pb::ovraFieldTypeDouble)
      ->add_default_value()
      ->set_string_value("0.5");
  auto* end_point = relationship->add_end_points();
  end_point->set_origin_entity_type("Entity0");
  end_point->set_destination_entity_type("Entity1");
  auto* search = wire.add_search_indexes();
  search->set_name("search");
  search->set_supported_category(pb::ovraTypeBoth);
  search->add_analyzers()->set_name("standard");
  (*search->mutable_search_properties())["Entity0"].add_property_names("p5");
  return wire;
}

// What every decoded model guarantees, however odd its bytes were.
void expect_invariants(const DataModel& model) {
  ASSERT_NE(model.identifier_info, nullptr);
  const auto& mapping = model.identifier_info->identifier_mapping_info;
  ASSERT_NE(mapping, nullptr);
  // Exactly one of the two identifier mapping forms must be set. Both set or neither set breaks
  // the invariant.
  EXPECT_NE(bool(mapping->database_native_identifier), bool(mapping->uniform_property_identifier));
  ASSERT_NE(model.identifier_info->identifier_generation_info, nullptr);
  for (const auto& index : model.search_indexes.list()) {
    const int category = static_cast<int>(index->supported_category);
    EXPECT_TRUE(category == 1 || category == 2 || category == 4);
    // Each index must also be found by its own name, which catches entries that a name lookup
    // cannot reach, such as duplicates lost to the lookup table.
    EXPECT_EQ(model.query_search_index(index->name)->name, index->name);
  }
  for (const auto& type : model.entity_types.list()) {
    EXPECT_LE(static_cast<int>(type->role), 2);
    EXPECT_EQ(model.query_entity_type(type->name)->name, type->name);
    for (const auto& property : type->properties.list()) {
      // Field types must stay inside the SmallInteger to XML range, even when the wire number was
      // arbitrary.
      EXPECT_GE(property->field_type, ovraFieldTypeSmallInteger);
      EXPECT_LE(property->field_type, ovraFieldTypeXML);
      EXPECT_EQ(type->get_property(property->name)->name, property->name);
    }
    for (const auto& index : type->field_indexes) EXPECT_FALSE(index->fields.empty());
  }
}

// The parser logs every string that is not UTF-8; mutations produce thousands of them.
class DataModelMutation : public ::testing::Test {
 protected:
  // The silencer mutes protobuf logging while the fixture is alive, so each test body runs with
  // logging off.
  google::protobuf::LogSilencer quiet_;
};

TEST_F(DataModelMutation, MutatedModelsDecodeOrAreRejected) {
  // The mutator takes a list of inputs to start from; here that list has a single serialized
  // model.
  const std::vector<std::string> originals = {rich_model().SerializeAsString()};
  const std::string& original = originals.front();
  const auto baseline = decode_data_model_from_protocol_buffer(original.data(), original.size());
  ASSERT_NE(baseline, nullptr);
  expect_invariants(*baseline);

  // A fixed seed makes every round repeatable, so the round number printed on failure is enough to
  // reproduce it.
  Mutator mutator(20240611);
  int decoded = 0;
  constexpr int kRounds = 20000;
  for (int round = 0; round < kRounds; ++round) {
    const std::string bytes = mutator.mutate(originals, 3);
    const auto model = decode_data_model_from_protocol_buffer(bytes.data(), bytes.size());
    if (!model) continue;
    ++decoded;
    expect_invariants(*model);
    // Stops at the first broken round instead of adding more failures from later rounds.
    if (HasFailure()) FAIL() << "round " << round;
  }
  // Both outcomes occur, so the rounds exercise the readers and not only the parser.
  EXPECT_GT(decoded, kRounds / 50);
  EXPECT_LT(decoded, kRounds);
}

TEST_F(DataModelMutation, RandomBytesNeverCrash) {
  Mutator mutator(7);
  for (int round = 0; round < 20000; ++round) {
    const std::string bytes = mutator.random_bytes(64);
    const auto model = decode_data_model_from_protocol_buffer(bytes.data(), bytes.size());
    if (model) expect_invariants(*model);
  }
}

// Enumerations and one-of groups set to arbitrary numbers through the message itself, so
// every mapping sees values far outside its table.
TEST_F(DataModelMutation, ArbitraryEnumerationValues) {
  std::mt19937 random(99);
  std::uniform_int_distribution<std::int32_t> any_number(std::numeric_limits<std::int32_t>::min(),
                                                         std::numeric_limits<std::int32_t>::max());
  std::uniform_int_distribution<std::int32_t> small_number(-2, 20);
  // Each draw is, half the time, any int32 and otherwise a number from -2 to 20, near the edges of
  // the enumeration tables.
  auto number = [&] { return random() % 2 ? any_number(random) : small_number(random); };
  for (int round = 0; round < 2000; ++round) {
    pb::GraphDataModel wire = rich_model();
    wire.mutable_identifier_info()->mutable_identifier_generation_info()->set_uuid_method_hint(
        static_cast<pb::UUIDMethodHint>(number()));
    // Only the first search index is changed; rich_model creates exactly one.
    wire.mutable_search_indexes(0)->set_supported_category(static_cast<pb::NamedTypeCategory>(number()));
    for (auto& entity : *wire.mutable_entity_types()) {
      auto* type = entity.mutable_named_object_type();
      type->set_role(static_cast<pb::NamedObjectTypeRole>(number()));
      for (auto& property : *type->mutable_properties()) {
        property.set_field_type(static_cast<pb::FieldType>(number()));
        property.set_geometry_type(static_cast<ovraPBuffer::OvraTypes_GeometryType>(number()));
        property.set_role(static_cast<pb::PropertyRole>(number()));
      }
    }
    const auto model = decode(wire);
    // A rejected model is acceptable; only a model that does decode has to meet the invariants.
    if (model) expect_invariants(*model);
    if (HasFailure()) FAIL() << "round " << round;
  }
}

}  // namespace
