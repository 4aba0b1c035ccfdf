// The query request encoder: its exact bytes, bind parameters, the order in which failures
// are found, and what encoding consumes.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "encoder_checks.h"
#include "objects.h"
#include "query.pb.h"
#include "query_request_encoder.h"
#include "search_request_encoder.h"
#include "wire_depth.h"

namespace lorengraph {
namespace {

using namespace test_encoders;
namespace pb = ovraPBuffer::graph;

// The text stored when a geometry parameter meets input quantization without a usable xy
// resolution.
const char kNoQuantization[] =
    "Geometry quantization not possible without valid spatial reference info. Maybe XY resolution was not "
    "set?";

// Only the query is set; every other setting keeps the encoder's defaults.
GraphQueryRequestEncoder encoder_for(const std::string& query) {
  GraphQueryRequestEncoder e;
  e.open_cypher_query = query;
  return e;
}

TEST(QueryRequestEncoder, EightByteQueryEncodesExactly) {
  GraphQueryRequestEncoder e = encoder_for("MATCH(n)");
  e.encode();
  const EncodingResult* r = e.get_encoding_result();
  ASSERT_NE(r, nullptr);
  EXPECT_TRUE(r->error.empty());
  // Field 1 (0x0A) holds the 8-byte query. The remaining four bytes come from the defaults: field
  // 3 (0x18) with varint 1, then field 8 (0x42) as an empty message.
  EXPECT_EQ(r->byte_buffer.bytes, bytes("\x0A\x08"
                                        "MATCH(n)"
                                        "\x18\x01\x42\x00"));
}

TEST(QueryRequestEncoder, NullParameterEncodesExactly) {
  GraphQueryRequestEncoder e = encoder_for("q");
  ASSERT_TRUE(e.params.set_key_value("a", null_t{}));
  e.encode();
  // The parameter map entry is field 2 (0x12), 9 bytes long: the key "a", then a 4-byte value
  // whose inner message carries field 12 (0x60) set to 0.
  EXPECT_EQ(e.get_encoding_result()->byte_buffer.bytes, bytes("\x0A\x01q"
                                                              "\x12\x09\x0A\x01\x61\x12\x04\x0A\x02\x60\x00"
                                                              "\x18\x01\x42\x00"));
}

TEST(QueryRequestEncoder, ParametersArriveByName) {
  GraphQueryRequestEncoder e = encoder_for("MATCH (n) WHERE n.age > $age RETURN n");
  e.params.set_key_value("age", std::int64_t{30});
  e.params.set_key_value("name", std::string("Ada"));
  e.params.set_key_value("age", std::int64_t{40});  // replaces the first value
  const auto request = encode_ok<pb::GraphQueryRequest>(e);
  EXPECT_EQ(request.open_cypher_query(), e.open_cypher_query);
  ASSERT_EQ(request.parameters().size(), 2u);
  EXPECT_EQ(request.parameters().at("age").primitive_value().int_value(), 40);
  EXPECT_EQ(request.parameters().at("name").primitive_value().string_value(), "Ada");
}

// With xy resolution 1, the coordinates (0.4, 0.6), (1.6, 2.5) end up as deltas {0, 1, 2, 1}.
// These are grid points (0, 1) and (2, 2), each sent relative to the point before it.
TEST(QueryRequestEncoder, EncodingConsumesNamesStringsObjectsAndCoordinates) {
  GraphQueryRequestEncoder e = encoder_for("q");
  e.input_quantization_parameters.xy_resolution = 1;
  auto line = polyline({0.4, 0.6, 1.6, 2.5});
  auto person = std::make_shared<EntityValue>();
  person->type_name = "Person";
  person->properties.append_key_value("name", std::string("Ada"));
  e.params.append_key_value("where", line);
  e.params.append_key_value("text", std::string("abc"));
  e.params.append_key_value("who", person);
  const auto request = encode_ok<pb::GraphQueryRequest>(e);

  // The caller's geometry now holds the grid deltas that were sent.
  EXPECT_EQ(line->coords, (std::vector<double>{0, 1, 2, 1}));
  const auto& sent = request.parameters().at("where").primitive_value().geometry_value().default_geometry();
  EXPECT_EQ(std::vector<std::int64_t>(sent.coords().begin(), sent.coords().end()),
            (std::vector<std::int64_t>{0, 1, 2, 1}));
  // The entity's properties were moved into the request, leaving its map empty, while its label
  // still arrives.
  EXPECT_EQ(person->properties.key_count(), 0);
  EXPECT_EQ(request.parameters().at("who").entity_value().label(), "Person");
  const auto& pairs = e.params.key_value_pairs();
  ASSERT_EQ(pairs.size(), 3u);
  // The pairs stay in place, but every name was moved out, leaving an empty string.
  for (const auto& [name, value] : pairs) EXPECT_EQ(name, "");
  // The string value was moved out as well.
  EXPECT_EQ(std::get<std::string>(pairs[1].second), "");
  EXPECT_EQ(e.open_cypher_query, "q");  // copied, not consumed

  // The consumed names make a second encoding fail.
  expect_encode_error(e, -1, "Encountered empty bind parameter name.");
}

// Checks run in a fixed order; the first failure found is the one reported.
TEST(QueryRequestEncoder, FirstFailureInCheckOrderIsReported) {
  // Each call builds a fresh PathValue; in these cases a path parameter is what yields "Not
  // implemented.".
  auto path = [] { return value_t(std::make_shared<PathValue>()); };
  struct Case {
    const char* name;
    std::string query;
    double xy_resolution;
    int quantize_mode;
    std::vector<std::pair<std::string, value_t>> params;
    std::int64_t code;
    std::string message;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // An empty query is refused first, even with duplicate names. A blank query passes that check. A
  // zero resolution then divides by zero before quantize mode 7 is looked at. With resolution 1,
  // mode 7 fails before any parameter. Parameters fail in order: a path before a duplicate reports
  // "Not implemented.", while a duplicate before a path is reported itself. A NaN resolution
  // passes the settings but fails once a geometry needs quantizing.
  const Case cases[] = {
      {"empty query first", "", 0, 7, {{"a", path()}, {"a", path()}}, -1, "Empty openCypher query."},
      {"a blank query is not empty", " ", 0, 1, {}, -998, "cannot divide 1 by 0."},
      {"zero resolution before the settings", "q", 0, 7, {{"a", path()}}, -998, "cannot divide 1 by 0."},
      {"settings before parameters", "q", 1, 7, {{"a", path()}}, -1, "Invalid argument."},
      {"an unencodable value", "q", 1, 1, {{"a", path()}, {"a", null_t{}}}, -1, "Not implemented."},
      {"a duplicate name",
       "q",
       1,
       1,
       {{"a", null_t{}}, {"a", path()}},
       -1,
       "Encountered duplicate bind parameter names."},
      {"a geometry without input quantization",
       "q",
       nan,
       1,
       {{"g", polyline({1, 2})}, {"g", null_t{}}},
       -1,
       kNoQuantization},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GraphQueryRequestEncoder e = encoder_for(c.query);
    e.input_quantization_parameters.xy_resolution = c.xy_resolution;
    // A fixed output extent, so only the resolution and the mode vary between cases.
    e.output_quantization_parameters.extent = Envelope{0, 1, 0, 1};
    e.output_quantization_parameters.quantize_mode = static_cast<ovraQuantizeMode>(c.quantize_mode);
    for (const auto& [name, value] : c.params) e.params.append_key_value(name, value);
    expect_encode_error(e, c.code, c.message);
  }
}

// Objects nested `levels` deep around an integer.
value_t nested_objects(int levels) {
  // Each pass wraps the value so far as property "k" of a new ObjectValue; zero levels gives the
  // bare integer.
  value_t v = std::int64_t{1};
  for (int i = 0; i < levels; ++i) {
    auto o = std::make_shared<ObjectValue>();
    o->properties.append_key_value("k", std::move(v));
    v = std::move(o);
  }
  return v;
}

// What a parser with the default depth limit could not read is a stored error (-1), and
// the deepest value accepted parses back: for a query parameter and a search identifier.
TEST(RequestEncoders, RefuseValuesNestedDeeperThanAParserReads) {
  // Raises the nesting one level at a time until the encoder stores an error. The limit must lie
  // above 25 levels. One level less must still encode and parse back.
  const auto deepest_accepted = [](auto make, auto parse_ok) {
    int levels = 1;
    for (; levels < 100; ++levels) {
      auto e = make(nested_objects(levels));
      e.encode();
      const kg_error_t& error = e.get_encoding_result()->error;
      if (!error.empty()) {
        EXPECT_EQ(error.error_code, -1);
        EXPECT_EQ(error.error_message, kWireDepthFailure);
        break;
      }
    }
    EXPECT_GT(levels, 25);
    auto e = make(nested_objects(levels - 1));
    parse_ok(e);
  };
  deepest_accepted(
      [](value_t v) {
        GraphQueryRequestEncoder e = encoder_for("q");
        e.params.set_key_value("p", std::move(v));
        return e;
      },
      [](GraphQueryRequestEncoder& e) { encode_ok<pb::GraphQueryRequest>(e); });
  deepest_accepted(
      [](value_t v) {
        GraphSearchRequestEncoder e;
        e.search_query = "q";
        // The same nesting goes through the search encoder's ids filter, so its limit is checked
        // as well.
        e.ids_filter->add_value(std::move(v));
        return e;
      },
      [](GraphSearchRequestEncoder& e) { encode_ok<pb::GraphSearchRequest>(e); });
}

}  // namespace
}  // namespace lorengraph
