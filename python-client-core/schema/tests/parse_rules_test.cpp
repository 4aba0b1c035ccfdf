// Reading rules that hold for every message: string fields must be UTF-8
// (bytes fields need not), unknown fields survive a round trip, and malformed
// input is rejected.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "applyedits.pb.h"
#include "datamodel.pb.h"
#include "query.pb.h"
#include "value.pb.h"
#include "wire_bytes.h"

namespace schema_test {
namespace {

namespace pb = ovraPBuffer::graph;
using google::protobuf::MessageLite;

// A parse case: a label for the failure trace, a factory for a fresh message of the type under
// test, and the input as hex bytes.
struct ParseCase {
  const char* what;
  std::function<std::unique_ptr<MessageLite>()> make;
  const char* hex;
};

// Each call of the factory gives a new, empty message, so no case parses into state left by
// another.
template <class M>
std::function<std::unique_ptr<MessageLite>()> maker() {
  return [] { return std::unique_ptr<MessageLite>(std::make_unique<M>()); };
}

TEST(SchemaParseRules, RejectsNonUtf8InStringFieldsAndMapKeys) {
  // Each input ends in a string field holding bytes that are not UTF-8: FF alone never starts a
  // character, and C3 28 is a lead byte followed by a byte that cannot continue it. The nested
  // inputs wrap the key: "12 03 0A 01 FF" is field 2, 3 bytes long, holding field 1 with the byte
  // FF.
  const ParseCase cases[] = {
      {"KeyValuePair.key", maker<pb::KeyValuePair>(), "0A 01 FF"},
      {"PrimitiveValue.string_value", maker<pb::PrimitiveValue>(), "0A 01 FF"},
      {"StringArray.value", maker<pb::StringArray>(), "0A 02 C3 28"},
      {"GraphQueryRequest parameter key", maker<pb::GraphQueryRequest>(), "12 03 0A 01 FF"},
      {"SearchIndex property key", maker<pb::SearchIndex>(), "22 03 0A 01 FF"},
      {"Deletes entity type key", maker<pb::Deletes>(), "0A 03 0A 01 FF"},
      {"OvraTypes.SpatialReference.wkt", maker<ovraPBuffer::OvraTypes::SpatialReference>(), "2A 01 FF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(c.make()->ParseFromString(from_hex(c.hex)));
  }
}

TEST(SchemaParseRules, BytesFieldsTakeAnyOctets) {
  pb::PrimitiveValue uuid;
  // 4A is field 9 with wire type 2, length 2. Being a bytes field, it keeps FF and the zero byte.
  ASSERT_TRUE(uuid.ParseFromString(from_hex("4A 02 FF 00")));
  EXPECT_EQ(uuid.uuid_value(), std::string("\xFF\0", 2));

  pb::BlobArray blobs;
  ASSERT_TRUE(blobs.ParseFromString(from_hex("0A 01 FF")));
  EXPECT_EQ(blobs.value(0), "\xFF");
}

TEST(SchemaParseRules, UnknownFieldsAreKeptAndWrittenAfterKnownOnes) {
  // AnyValue number 7 and EntityValue number 2 are unused by the schema.
  pb::AnyValue any;
  // 38 05 is unknown field 7 with varint 5. 0A 02 38 02 is primitive_value holding field 7 with
  // varint 2, read as 1. On serializing, the known field comes first and the unknown one after it.
  ASSERT_TRUE(any.ParseFromString(from_hex("38 05 0A 02 38 02")));
  EXPECT_EQ(any.primitive_value().int_value(), 1);
  EXPECT_EQ(to_hex(any.SerializeAsString()), "0A 02 38 02 38 05");

  pb::EntityValue entity;
  // 12 01 7A is unknown field 2 holding "z", and 0A 01 45 is the label "E"; re-serializing puts
  // the label first.
  ASSERT_TRUE(entity.ParseFromString(from_hex("12 01 7A 0A 01 45")));
  EXPECT_EQ(entity.label(), "E");
  EXPECT_EQ(to_hex(entity.SerializeAsString()), "0A 01 45 12 01 7A");
}

TEST(SchemaParseRules, RejectsMalformedInput) {
  // 0A 05 promises 5 bytes where 1 follows; 38 FF has its continuation bit set and no byte after
  // it; 0C ends a group that never began; 00 is a tag with field number 0.
  const ParseCase cases[] = {
      {"length past the end", maker<pb::AnyValue>(), "0A 05 0A"},
      {"truncated varint", maker<pb::PrimitiveValue>(), "38 FF"},
      {"unmatched group end", maker<pb::AnyValue>(), "0C"},
      {"field number zero", maker<pb::AnyValue>(), "00 00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(c.make()->ParseFromString(from_hex(c.hex)));
  }
}

}  // namespace
}  // namespace schema_test
