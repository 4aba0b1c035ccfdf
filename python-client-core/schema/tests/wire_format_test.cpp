// Exact wire images of the schema's messages: each case builds a message with
// the generated classes, compares its bytes with the expected image, parses the
// image (and any equivalent encodings) back and checks what was read.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "applyedits.pb.h"
#include "datamodel.pb.h"
#include "ovra_types.pb.h"
#include "query.pb.h"
#include "value.pb.h"
#include "wire_bytes.h"

namespace schema_test {
namespace {

namespace pb = ovraPBuffer::graph;
using google::protobuf::MessageLite;
using ovraPBuffer::OvraTypes;

// One table entry: how to build the message, its expected image, alternative images, and checks on
// a parsed copy.
struct WireCase {
  std::string name;
  std::string type_name;  // full protobuf type name the message must report
  // Builds a freshly filled message each time it is called, typed only as MessageLite so cases of
  // different types can share one vector.
  std::function<std::unique_ptr<MessageLite>()> build;
  // Raw bytes that the built message must serialize to exactly; every parsed input must also
  // serialize back to these.
  std::string bytes;
  // Other encodings of the same message (unpacked, repeated keys, omitted
  // entry fields): each must parse to a message that checks out and
  // serializes back to `bytes`.
  std::vector<std::string> equivalents;
  // Receives the parsed message as MessageLite and checks fields that the byte comparison alone
  // would not show were read back.
  std::function<void(const MessageLite&)> check;
};

// GoogleTest picks up this overload, so a failing case is printed by its name instead of by its
// fields.
void PrintTo(const WireCase& c, std::ostream* os) { *os << c.name; }

// Wraps a typed fill and check into a WireCase, so each case in the table can work with M's
// generated accessors directly.
template <class M>
WireCase wire_case(std::string name, std::string type_name, std::function<void(M&)> fill,
                   const std::string& hex, std::function<void(const M&)> check,
                   const std::vector<std::string>& equivalent_hex = {}) {
  WireCase c;
  c.name = std::move(name);
  c.type_name = std::move(type_name);
  // `fill` is captured by value because the lambda is called long after `wire_case` has returned.
  c.build = [fill] {
    auto m = std::make_unique<M>();
    fill(*m);
    return std::unique_ptr<MessageLite>(std::move(m));
  };
  c.bytes = from_hex(hex);
  for (const auto& e : equivalent_hex) c.equivalents.push_back(from_hex(e));
  // The downcast assumes the message really is an M; the test parses into `built->New()`, which
  // has the built message's type.
  c.check = [check](const MessageLite& m) { check(static_cast<const M&>(m)); };
  return c;
}

// Little-endian images of the floating-point constants used below.
#define F32_1_0 "00 00 80 3F"
#define F32_2_5 "00 00 20 40"
#define F64_1_0 "00 00 00 00 00 00 F0 3F"
#define F64_2_0 "00 00 00 00 00 00 00 40"
#define F64_3_0 "00 00 00 00 00 00 08 40"
#define F64_4_0 "00 00 00 00 00 00 10 40"

// Called once, when the suite is instantiated; each case's fill, check and hex images are laid out
// inline below.
std::vector<WireCase> wire_cases() {
  return {
      // Values and common messages.
      wire_case<pb::PrimitiveValue>(
          "NullIsExplicitFalse", "ovraPBuffer.graph.PrimitiveValue", [](auto& m) { m.set_null_value(false); },
          "60 00",
          [](const auto& m) {
            // Tag 60 is field 12 as a varint. Because null_value sits in a oneof, setting it to
            // false still writes the field with value 0, and the read-back case shows it present.
            EXPECT_EQ(m.value_case(), pb::PrimitiveValue::kNullValue);
            EXPECT_FALSE(m.null_value());
          }),
      wire_case<pb::PrimitiveValue>(
          "IntValueIsZigzag", "ovraPBuffer.graph.PrimitiveValue", [](auto& m) { m.set_int_value(-1); },
          "38 01", [](const auto& m) { EXPECT_EQ(m.int_value(), -1); }),
      wire_case<pb::PrimitiveValue>(
          "FloatIntValueIsZigzag", "ovraPBuffer.graph.PrimitiveValue",
          [](auto& m) { m.set_float_int_value(-3); }, "18 05",
          [](const auto& m) { EXPECT_EQ(m.float_int_value(), -3); }),
      wire_case<pb::PrimitiveValue>(
          "DateTimeIsPlainVarint", "ovraPBuffer.graph.PrimitiveValue",
          [](auto& m) { m.set_date_time_value(-1); }, "68 FF FF FF FF FF FF FF FF FF 01",
          [](const auto& m) { EXPECT_EQ(m.date_time_value(), -1); }),
      wire_case<pb::AnyValue>(
          "WrappedValueHasTwoByteTag", "ovraPBuffer.graph.AnyValue",
          [](auto& m) { m.mutable_wrapped_value()->mutable_primitive_value()->set_string_value("a"); },
          "A2 01 05 0A 03 0A 01 61",
          [](const auto& m) {
            // Field 20 needs the two tag bytes A2 01 (20 << 3 | 2 = 162). Inside is a 5-byte
            // AnyValue holding a 3-byte PrimitiveValue whose field 1 is the string "a".
            ASSERT_EQ(m.value_case(), pb::AnyValue::kWrappedValue);
            ASSERT_EQ(m.wrapped_value().value_case(), pb::AnyValue::kPrimitiveValue);
            EXPECT_EQ(m.wrapped_value().primitive_value().string_value(), "a");
          }),
      wire_case<pb::ArrayValue>(
          "EmptyArrayIsZeroBytes", "ovraPBuffer.graph.ArrayValue", [](auto&) {}, "",
          [](const auto& m) { EXPECT_EQ(m.values_case(), pb::ArrayValue::VALUES_NOT_SET); }),
      wire_case<pb::AnyValue>(
          "EmptyArrayInsideAnyValue", "ovraPBuffer.graph.AnyValue", [](auto& m) { m.mutable_array_value(); },
          "12 00",
          [](const auto& m) {
            // Creating an empty array_value still writes field 2 with length zero; that alone
            // selects the oneof case, while the array itself has no values case set.
            ASSERT_EQ(m.value_case(), pb::AnyValue::kArrayValue);
            EXPECT_EQ(m.array_value().values_case(), pb::ArrayValue::VALUES_NOT_SET);
          }),
      wire_case<pb::NullArray>(
          "NullArrayCountIsZigzag", "ovraPBuffer.graph.NullArray", [](auto& m) { m.set_count(3); }, "08 06",
          [](const auto& m) { EXPECT_EQ(m.count(), 3); }),
      wire_case<pb::FloatArray>(
          "EmptyFloatArrayIsZeroBytes", "ovraPBuffer.graph.FloatArray", [](auto&) {}, "",
          [](const auto& m) { EXPECT_EQ(m.value_size(), 0); }),
      wire_case<pb::FloatArray>(
          "FloatArrayPackedOrUnpacked", "ovraPBuffer.graph.FloatArray",
          [](auto& m) {
            // The writer packs both floats under one length-delimited tag (0A, length 8). The
            // equivalent image instead repeats tag 0D, field 1 as fixed32, once per float, and
            // must read as the same two values.
            m.add_value(1.0f);
            m.add_value(2.5f);
          },
          "0A 08 " F32_1_0 " " F32_2_5,
          [](const auto& m) {
            ASSERT_EQ(m.value_size(), 2);
            EXPECT_EQ(m.value(0), 1.0f);
            EXPECT_EQ(m.value(1), 2.5f);
          },
          {"0D " F32_1_0 " 0D " F32_2_5}),
      wire_case<pb::Int64Array>(
          "Int64ArrayIsZigzag", "ovraPBuffer.graph.Int64Array",
          [](auto& m) {
            // Zigzag maps -1 to 1 and 1 to 2, giving the packed payload 01 02. The equivalent form
            // lists the same values unpacked under tag 08.
            m.add_value(-1);
            m.add_value(1);
          },
          "0A 02 01 02",
          [](const auto& m) {
            ASSERT_EQ(m.value_size(), 2);
            EXPECT_EQ(m.value(0), -1);
            EXPECT_EQ(m.value(1), 1);
          },
          {"08 01 08 02"}),
      wire_case<pb::DateTimeArray>(
          "DateTimeArrayIsPlainVarint", "ovraPBuffer.graph.DateTimeArray", [](auto& m) { m.add_value(-1); },
          "0A 0A FF FF FF FF FF FF FF FF FF 01",
          [](const auto& m) {
            // Written as a plain varint, -1 takes ten bytes, so the packed length byte is 0A.
            ASSERT_EQ(m.value_size(), 1);
            EXPECT_EQ(m.value(0), -1);
          }),
      wire_case<pb::GeometryValue>(
          "PointGeometryOmitsType", "ovraPBuffer.graph.GeometryValue",
          [](auto& m) {
            // The type is set, but no bytes for it appear, so Point reads back as the field's
            // default value. The geometry payload holds lengths [1] under tag 1A and coords under
            // 22, with 5 and -3 zigzagged to 0A and 05.
            m.set_geometry_type(OvraTypes::ovraGeometryTypePoint);
            auto* g = m.mutable_default_geometry();
            g->add_lengths(1);
            g->add_coords(5);
            g->add_coords(-3);
          },
          "12 07 1A 01 01 22 02 0A 05",
          [](const auto& m) {
            EXPECT_EQ(m.geometry_type(), OvraTypes::ovraGeometryTypePoint);
            ASSERT_EQ(m.geometry_case(), pb::GeometryValue::kDefaultGeometry);
            ASSERT_EQ(m.default_geometry().coords_size(), 2);
            EXPECT_EQ(m.default_geometry().coords(1), -3);
          }),
      wire_case<pb::GeometryValue::OvraDefaultGeometry>(
          "DefaultGeometryWithZ", "ovraPBuffer.graph.GeometryValue.OvraDefaultGeometry",
          [](auto& m) {
            // has_z true is 08 01; coords 1, 2 and 3 zigzag to 02 04 06; has_m is left false and
            // writes nothing.
            m.set_has_z(true);
            m.add_lengths(1);
            for (int c : {1, 2, 3}) m.add_coords(c);
          },
          "08 01 1A 01 01 22 03 02 04 06",
          [](const auto& m) {
            EXPECT_TRUE(m.has_z());
            EXPECT_FALSE(m.has_m());
            EXPECT_EQ(m.coords_size(), 3);
          }),
      wire_case<OvraTypes::Envelope>(
          "EnvelopeOrderIsXminXmaxYminYmax", "ovraPBuffer.OvraTypes.Envelope",
          [](auto& m) {
            // Fields 1 to 4 are fixed64 doubles in the order xmin, xmax, ymin, ymax, with tags 09,
            // 11, 19 and 21. wkid 4326 is the varint E6 21, that is 0x66 + 33 × 128.
            m.set_xmin(1);
            m.set_xmax(2);
            m.set_ymin(3);
            m.set_ymax(4);
            m.mutable_spatialreference()->set_wkid(4326);
          },
          "09 " F64_1_0 " 11 " F64_2_0 " 19 " F64_3_0 " 21 " F64_4_0 " 2A 03 08 E6 21",
          [](const auto& m) {
            EXPECT_EQ(m.xmin(), 1.0);
            EXPECT_EQ(m.xmax(), 2.0);
            EXPECT_EQ(m.ymin(), 3.0);
            EXPECT_EQ(m.ymax(), 4.0);
            EXPECT_EQ(m.spatialreference().wkid(), 4326u);
          }),
      wire_case<OvraTypes::DatumTransformation>(
          "DatumTransformation", "ovraPBuffer.OvraTypes.DatumTransformation",
          [](auto& m) {
            // wkid 1188 encodes as A4 09 (0x24 + 9 × 128). The unset target reference writes
            // nothing and reads back absent.
            m.set_wkid(1188);
            m.mutable_fromspatialreference()->set_wkid(4326);
          },
          "08 A4 09 2A 03 08 E6 21",
          [](const auto& m) {
            EXPECT_EQ(m.wkid(), 1188u);
            EXPECT_EQ(m.fromspatialreference().wkid(), 4326u);
            EXPECT_FALSE(m.has_tospatialreference());
          }),
      wire_case<pb::EntityValue>(
          "EntityIdSkipsFieldTwo", "ovraPBuffer.graph.EntityValue",
          [](auto& m) {
            // label is field 1, while id jumps to field 3 (tag 1A). Inside id, the primitive int 1
            // becomes zigzag 02 under tag 38.
            m.set_label("E");
            m.mutable_id()->mutable_primitive_value()->set_int_value(1);
          },
          "0A 01 45 1A 04 0A 02 38 02",
          [](const auto& m) {
            EXPECT_EQ(m.label(), "E");
            EXPECT_EQ(m.id().primitive_value().int_value(), 1);
          }),
      wire_case<pb::Error>(
          "ErrorCodeIsZigzag", "ovraPBuffer.graph.Error",
          [](auto& m) {
            // Zigzag turns -2 into 03, and the message "x" follows as field 2.
            m.set_error_code(-2);
            m.set_error_message("x");
          },
          "08 03 12 01 78",
          [](const auto& m) {
            EXPECT_EQ(m.error_code(), -2);
            EXPECT_EQ(m.error_message(), "x");
          }),

      // Data model.
      wire_case<pb::GraphProperty>(
          "ExplicitUnspecifiedRoleIsWritten", "ovraPBuffer.graph.GraphProperty",
          [](auto& m) { m.set_role(pb::UNSPECIFIED); }, "80 01 00",
          [](const auto& m) {
            // Field 16 needs the two-byte tag 80 01. As a oneof member, the zero role is still
            // written and reads back as the set case.
            EXPECT_EQ(m.role_choice_case(), pb::GraphProperty::kRole);
            EXPECT_EQ(m.role(), pb::UNSPECIFIED);
          }),
      wire_case<pb::GraphProperty>(
          "PlainPropertyCarriesNoFlags", "ovraPBuffer.graph.GraphProperty", [](auto& m) { m.set_name("p"); },
          "0A 01 70",
          [](const auto& m) {
            // Only the name is written; the false flags and the unset oneof add no bytes.
            EXPECT_EQ(m.role_choice_case(), pb::GraphProperty::ROLE_CHOICE_NOT_SET);
            EXPECT_FALSE(m.not_nullable());
            EXPECT_FALSE(m.not_editable());
            EXPECT_FALSE(m.not_visible());
          }),
      wire_case<pb::GraphProperty>(
          "GraphSmallIntegerIsOne", "ovraPBuffer.graph.GraphProperty",
          [](auto& m) { m.set_field_type(pb::ovraFieldTypeSmallInteger); }, "18 01",
          [](const auto& m) { EXPECT_EQ(m.field_type(), pb::ovraFieldTypeSmallInteger); }),
      wire_case<OvraTypes::Domain>(
          "OvraSmallIntegerIsZero", "ovraPBuffer.OvraTypes.Domain",
          [](auto& m) {
            // In the OvraTypes enum, SmallInteger has the value 0, so fieldtype writes nothing and
            // only the name (12 01 64) remains. The graph enum in the previous case writes it as
            // 1.
            m.set_name("d");
            m.set_fieldtype(OvraTypes::ovraFieldTypeSmallInteger);
          },
          "12 01 64",
          [](const auto& m) {
            EXPECT_EQ(m.fieldtype(), OvraTypes::ovraFieldTypeSmallInteger);
            EXPECT_EQ(m.domain_case(), OvraTypes::Domain::DOMAIN_NOT_SET);
          }),
      wire_case<pb::GraphDataModel>(
          "DataModelEndsWithLorenManaged", "ovraPBuffer.graph.GraphDataModel",
          [](auto& m) {
            // timestamp 1000 is the varint E8 07 (0x68 + 7 × 128), and loren_managed at field 16
            // takes the two-byte tag 80 01.
            m.set_timestamp(1000);
            m.set_loren_managed(true);
          },
          "08 E8 07 80 01 01",
          [](const auto& m) {
            EXPECT_EQ(m.timestamp(), 1000);
            EXPECT_TRUE(m.loren_managed());
          }),
      wire_case<pb::IdentifierGenerationInfo>(
          "ExplicitUnspecifiedMethodHintIsWritten", "ovraPBuffer.graph.IdentifierGenerationInfo",
          [](auto& m) { m.set_uuid_method_hint(pb::MethodHint_UNSPECIFIED); }, "08 00",
          [](const auto& m) { EXPECT_EQ(m.method_case(), pb::IdentifierGenerationInfo::kUuidMethodHint); }),
      wire_case<pb::IdentifierMappingInfo>(
          "NativeIdentifierIsPresenceOnly", "ovraPBuffer.graph.IdentifierMappingInfo",
          [](auto& m) { m.mutable_database_native_identifier(); }, "0A 00",
          [](const auto& m) {
            // An empty submessage in a oneof still costs its tag and a zero length, and that alone
            // marks the case.
            EXPECT_EQ(m.identifier_case(), pb::IdentifierMappingInfo::kDatabaseNativeIdentifier);
          }),
      wire_case<pb::SearchIndex>(
          "SearchIndexPropertiesMap", "ovraPBuffer.graph.SearchIndex",
          [](auto& m) {
            // ovraTypeBoth appears as 03 under field 2. The map entry (tag 22, length 8) carries
            // the key "k" in field 1 and the value message in field 2.
            m.set_supported_category(pb::ovraTypeBoth);
            (*m.mutable_search_properties())["k"].add_property_names("x");
          },
          "10 03 22 08 0A 01 6B 12 03 0A 01 78",
          [](const auto& m) {
            EXPECT_EQ(m.supported_category(), pb::ovraTypeBoth);
            ASSERT_EQ(m.search_properties().count("k"), 1u);
            EXPECT_EQ(m.search_properties().at("k").property_names(0), "x");
          }),

      // Query and search.
      wire_case<pb::GraphQueryRequest>(
          "QueryWithEmptyInputTransform", "ovraPBuffer.graph.GraphQueryRequest",
          [](auto& m) {
            // ovraDefault writes 18 01, so its wire value is 1. The transform was created, so it
            // is written as 42 00 even though it is empty, and has_ reads it back.
            m.set_open_cypher_query("MATCH(n)");
            m.set_feature_encoding(OvraTypes::ovraDefault);
            m.mutable_input_quantization_transform();
          },
          "0A 08 4D 41 54 43 48 28 6E 29 18 01 42 00",
          [](const auto& m) {
            EXPECT_EQ(m.open_cypher_query(), "MATCH(n)");
            EXPECT_TRUE(m.parameters().empty());
            EXPECT_TRUE(m.has_input_quantization_transform());
          }),
      wire_case<pb::GraphQueryRequest>(
          "NullParameter", "ovraPBuffer.graph.GraphQueryRequest",
          [](auto& m) { (*m.mutable_parameters())["a"].mutable_primitive_value()->set_null_value(false); },
          "12 09 0A 01 61 12 04 0A 02 60 00",
          [](const auto& m) {
            // The entry nests three levels: a 9-byte map entry, a 4-byte AnyValue, and a 2-byte
            // PrimitiveValue holding the explicit null 60 00.
            ASSERT_EQ(m.parameters().count("a"), 1u);
            EXPECT_EQ(m.parameters().at("a").primitive_value().value_case(), pb::PrimitiveValue::kNullValue);
          }),
      wire_case<pb::GraphQueryRequest>(
          "RepeatedParameterKeyKeepsLast", "ovraPBuffer.graph.GraphQueryRequest",
          [](auto& m) { (*m.mutable_parameters())["a"].mutable_primitive_value()->set_int_value(2); },
          "12 09 0A 01 61 12 04 0A 02 38 04",
          [](const auto& m) {
            // The equivalent image sends key "a" twice, first with int 1 (38 02) and then with int
            // 2 (38 04). Parsing keeps the later value, so one entry with 2 remains and serializes
            // back to the short image.
            ASSERT_EQ(m.parameters().size(), 1u);
            EXPECT_EQ(m.parameters().at("a").primitive_value().int_value(), 2);
          },
          {"12 09 0A 01 61 12 04 0A 02 38 02  12 09 0A 01 61 12 04 0A 02 38 04"}),
      wire_case<pb::GraphQueryRequest>(
          "ParameterEntryAlwaysHasKeyAndValue", "ovraPBuffer.graph.GraphQueryRequest",
          [](auto& m) { (*m.mutable_parameters())[""]; }, "12 04 0A 00 12 00",
          [](const auto& m) {
            // The writer emits both the empty key and the empty value (0A 00 12 00). The
            // equivalent entry 12 00 has neither field, yet it must read as the same single entry
            // keyed by the empty string.
            ASSERT_EQ(m.parameters().size(), 1u);
            ASSERT_EQ(m.parameters().count(""), 1u);
            EXPECT_EQ(m.parameters().at("").value_case(), pb::AnyValue::VALUE_NOT_SET);
          },
          {"12 00"}),
      wire_case<pb::GraphSearchRequest>(
          "SearchTwoByteTags", "ovraPBuffer.graph.GraphSearchRequest",
          [](auto& m) {
            // Fields 16 to 18 each take two tag bytes. max_num_results 10 appears as 14, its
            // zigzag form, and the empty ids_filter is kept as 92 01 00.
            m.set_max_num_results(10);
            m.set_return_search_context(true);
            m.mutable_ids_filter();
          },
          "80 01 14 88 01 01 92 01 00",
          [](const auto& m) {
            EXPECT_EQ(m.max_num_results(), 10);
            EXPECT_TRUE(m.return_search_context());
            EXPECT_TRUE(m.has_ids_filter());
          }),
      wire_case<pb::GraphQueryResultHeader>(
          "HeaderWithoutTransformOrError", "ovraPBuffer.graph.GraphQueryResultHeader",
          [](auto& m) { m.add_field_names("n"); }, "22 01 6E",
          [](const auto& m) {
            // field_names is field 4; the unset transform and error write nothing and read back
            // absent.
            EXPECT_FALSE(m.has_transform());
            EXPECT_FALSE(m.has_error());
            ASSERT_EQ(m.field_names_size(), 1);
            EXPECT_EQ(m.field_names(0), "n");
          }),
      wire_case<pb::GraphObjectIdentifierSet>(
          "IdentifierSetWithEmptyArray", "ovraPBuffer.graph.GraphObjectIdentifierSet",
          [](auto& m) { m.mutable_identifiers(); }, "0A 00",
          [](const auto& m) { EXPECT_EQ(m.set_case(), pb::GraphObjectIdentifierSet::kIdentifiers); }),

      // Apply-edits.
      wire_case<pb::GraphApplyEditsFrame>(
          "FrameWithOnlyDeletes", "ovraPBuffer.graph.GraphApplyEditsFrame",
          [](auto& m) { (*m.mutable_deletes()->mutable_deleted_entity_ids())["E"].mutable_identifiers(); },
          "1A 09 0A 07 0A 01 45 12 02 0A 00",
          [](const auto& m) {
            // deletes is field 3 (1A) with one map entry keyed "E"; its value holds only an empty
            // identifiers field. adds and updates write nothing.
            EXPECT_FALSE(m.has_adds());
            EXPECT_FALSE(m.has_updates());
            ASSERT_EQ(m.deletes().deleted_entity_ids().count("E"), 1u);
            EXPECT_TRUE(m.deletes().deleted_relationship_ids().empty());
          }),
      wire_case<pb::EditResults>(
          "ErrorsEntryWithUnsignedKey", "ovraPBuffer.graph.EditResults",
          [](auto& m) { (*m.mutable_errors())[5]; }, "1A 04 08 05 12 00",
          [](const auto& m) {
            // The map key here is the varint 5 (08 05). A value present but without fields reads
            // back as an error with code 0.
            ASSERT_EQ(m.errors().count(5), 1u);
            EXPECT_EQ(m.errors().at(5).error_code(), 0);
            EXPECT_FALSE(m.has_ids());
          }),
      wire_case<pb::Adds>(
          "EntryWithEmptyValueKeepsIt", "ovraPBuffer.graph.Adds",
          [](auto& m) { (*m.mutable_entities())["E"]; }, "0A 05 0A 01 45 12 00",
          [](const auto& m) {
            // An entry whose value is empty still writes 12 00, and it reads back as a present key
            // with no adds.
            ASSERT_EQ(m.entities().count("E"), 1u);
            EXPECT_EQ(m.entities().at("E").adds_size(), 0);
          }),
      wire_case<pb::GraphApplyEditsHeader>(
          "HeaderCarriesOnlyInputTransform", "ovraPBuffer.graph.GraphApplyEditsHeader",
          [](auto& m) { m.mutable_input_quantization_transform()->mutable_scale()->set_xscale(1); },
          "22 0B 0A 09 09 " F64_1_0,
          [](const auto& m) {
            // Only field 4 appears: an 11-byte transform holding a 9-byte scale, whose xscale of
            // 1.0 is a fixed64 under tag 09.
            EXPECT_FALSE(m.has_spatial_reference());
            EXPECT_FALSE(m.header_flag());
            EXPECT_EQ(m.input_quantization_transform().scale().xscale(), 1.0);
          }),
      wire_case<pb::RelationshipTypeSchemaChanges>(
          "NewEndPoints", "ovraPBuffer.graph.RelationshipTypeSchemaChanges",
          [](auto& m) {
            auto* e = m.add_new_end_points();
            e->set_origin_entity_type("A");
            e->set_destination_entity_type("B");
          },
          "1A 06 0A 01 41 12 01 42",
          [](const auto& m) {
            // Each endpoint is one length-delimited element of field 3, with the origin in field 1
            // and the destination in field 2.
            ASSERT_EQ(m.new_end_points_size(), 1);
            EXPECT_EQ(m.new_end_points(0).destination_entity_type(), "B");
          }),
  };
}

// Runs once for each entry of `wire_cases()`.
class SchemaWireFormat : public ::testing::TestWithParam<WireCase> {};

TEST_P(SchemaWireFormat, WritesExactBytesAndReadsThemBack) {
  const WireCase& c = GetParam();
  const std::unique_ptr<MessageLite> built = c.build();
  // Compares the type name the built message reports with the case's full protobuf name, so a fill
  // written for the wrong generated class is caught.
  EXPECT_EQ(built->GetTypeName(), c.type_name);
  // Both sides go through to_hex, so any mismatch is reported in that form.
  EXPECT_EQ(to_hex(built->SerializeAsString()), to_hex(c.bytes));
  // The size the message computes for itself must equal the image length; for example, it is 2 for
  // NullIsExplicitFalse and 0 for the empty arrays.
  EXPECT_EQ(built->ByteSizeLong(), c.bytes.size());

  // The exact image is parsed first, then each equivalent, all held to the same check and the same
  // reserialization.
  std::vector<std::string> inputs{c.bytes};
  inputs.insert(inputs.end(), c.equivalents.begin(), c.equivalents.end());
  for (const std::string& input : inputs) {
    SCOPED_TRACE("parsing " + to_hex(input));
    // New() yields an empty message of the built message's concrete type, which the static_cast in
    // each check relies on.
    const std::unique_ptr<MessageLite> parsed(built->New());
    // A failed parse ends the test here, before check reads a partly filled message.
    ASSERT_TRUE(parsed->ParseFromString(input));
    c.check(*parsed);
    // Every accepted encoding must serialize back to the one canonical image, whatever form it
    // arrived in.
    EXPECT_EQ(to_hex(parsed->SerializeAsString()), to_hex(c.bytes));
  }
}

// GoogleTest uses this as the test name suffix, so case names must be unique and contain only
// letters, digits and underscores.
std::string case_name(const ::testing::TestParamInfo<WireCase>& info) { return info.param.name; }

// `ValuesIn` copies the vector returned by `wire_cases()` at registration, giving one test per
// entry.
INSTANTIATE_TEST_SUITE_P(Wire, SchemaWireFormat, ::testing::ValuesIn(wire_cases()), case_name);

}  // namespace
}  // namespace schema_test
