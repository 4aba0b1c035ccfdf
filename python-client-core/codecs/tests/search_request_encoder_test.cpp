// The search request encoder: its exact bytes, the category and relation numbers, the
// filters it consumes, the filter geometry's failures and the order of its checks.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "encoder_checks.h"
#include "objects.h"
#include "query.pb.h"
#include "search_request_encoder.h"

namespace lorengraph {
namespace {

using namespace test_encoders;
namespace pb = ovraPBuffer::graph;

// Builds an encoder with only its query set; every other field keeps the encoder's defaults.
GraphSearchRequestEncoder encoder_for(const std::string& query) {
  GraphSearchRequestEncoder e;
  e.search_query = query;
  return e;
}

TEST(SearchRequestEncoder, FreshEncoderWritesItsDefaultsExactly) {
  GraphSearchRequestEncoder e = encoder_for("abc");
  // The exact byte comparison pins the default wire form: adding, reordering or newly defaulting
  // any field breaks it.
  e.encode();
  ASSERT_NE(e.get_encoding_result(), nullptr);
  // query, category 1, empty input transform, return_geometry, feature encoding 1
  EXPECT_EQ(e.get_encoding_result()->byte_buffer.bytes, bytes("\x0A\x03"
                                                              "abc"
                                                              "\x20\x01"
                                                              "\x32\x00"
                                                              "\x48\x01"
                                                              "\x50\x01"));
}

TEST(SearchRequestEncoder, PagingAndFlagsTravelUnchanged) {
  GraphSearchRequestEncoder e = encoder_for("abc");
  // A negative start index is neither rejected nor clamped; it reaches the wire as a signed value.
  e.start_index = -3;
  e.max_num_results = 10;
  // return_geometry is on by default. Turning it off removes its field entirely, because false is
  // not written.
  e.return_geometry = false;
  e.return_search_context = true;
  e.encode();
  const std::string& wire = e.get_encoding_result()->byte_buffer.bytes;
  EXPECT_NE(wire.find(bytes("\x78\x05")), std::string::npos);      // sint32 -3
  EXPECT_NE(wire.find(bytes("\x80\x01\x14")), std::string::npos);  // max_num_results 10
  EXPECT_NE(wire.find(bytes("\x88\x01\x01")), std::string::npos);  // return_search_context
  EXPECT_EQ(wire.find(bytes("\x48")), std::string::npos);          // return_geometry false
}

TEST(SearchRequestEncoder, CategoriesAndRelationsMapToTheirWireNumbers) {
  // The three categories go to the wire as 1, 2 and 3. The in-memory values 0, 3 and 5 tested
  // below name no category, so the two numberings differ.
  const std::pair<ovraNamedTypeCategory, int> categories[] = {{ovraNamedTypeCategory::entity, 1},
                                                              {ovraNamedTypeCategory::relationship, 2},
                                                              {ovraNamedTypeCategory::both, 3}};
  for (const auto& [category, wire] : categories) {
    GraphSearchRequestEncoder e = encoder_for("q");
    e.type_category_filter = category;
    EXPECT_EQ(encode_ok<pb::GraphSearchRequest>(e).type_category_filter(), wire);
  }
  // Every relation from 0 through 7 reaches the wire with the same number.
  for (int relation = 0; relation <= 7; ++relation) {
    GraphSearchRequestEncoder e = encoder_for("q");
    e.spatial_filter_relation = static_cast<ovraSpatialRelation>(relation);
    EXPECT_EQ(encode_ok<pb::GraphSearchRequest>(e).spatial_filter_relation(), relation);
  }
  // Values outside the known categories fail with code -1 instead of being written.
  for (int bad : {0, 3, 5}) {
    GraphSearchRequestEncoder e = encoder_for("q");
    e.type_category_filter = static_cast<ovraNamedTypeCategory>(bad);
    expect_encode_error(e, -1, "Not implemented.");
  }
  // Relations just outside 0..7, on either side, fail the same way.
  for (int bad : {-1, 8}) {
    GraphSearchRequestEncoder e = encoder_for("q");
    e.spatial_filter_relation = static_cast<ovraSpatialRelation>(bad);
    expect_encode_error(e, -1, "Not implemented.");
  }
}

TEST(SearchRequestEncoder, FiltersAreWrittenAndConsumed) {
  GraphSearchRequestEncoder e = encoder_for("q");
  // With no identifiers added, the ids filter is left out.
  EXPECT_FALSE(encode_ok<pb::GraphSearchRequest>(e).has_ids_filter());  // empty: not written

  // An empty string among the named types is written as it is, not skipped.
  e.named_types_filter = {"A", "", "B"};
  e.ids_filter->add_value(std::string("id-1"));
  e.ids_filter->add_value(std::string("id-2"));
  e.ids_filter->add_value(std::int64_t{3});
  const auto request = encode_ok<pb::GraphSearchRequest>(e);
  EXPECT_EQ(std::vector<std::string>(request.named_type_filter().begin(), request.named_type_filter().end()),
            (std::vector<std::string>{"A", "", "B"}));
  // Encoding moves each name out of the encoder's vector. The three slots remain but are empty, so
  // the filters hold only spent values after one encode.
  EXPECT_EQ(e.named_types_filter, (std::vector<std::string>{"", "", ""}));

  // Identifiers always travel one AnyValue each, never as a typed array.
  ASSERT_EQ(request.ids_filter().values_case(), pb::ArrayValue::kAnyValues);
  const auto& ids = request.ids_filter().any_values().value();
  ASSERT_EQ(ids.size(), 3);
  EXPECT_EQ(ids[0].primitive_value().string_value(), "id-1");
  EXPECT_EQ(ids[2].primitive_value().int_value(), 3);
  // String identifiers are moved out the same way; the integer identifier at index 2 is not
  // checked here.
  EXPECT_EQ(std::get<std::string>(e.ids_filter->values[0]), "");
  EXPECT_EQ(std::get<std::string>(e.ids_filter->values[1]), "");

  // Even an all-string list, which could form a typed array, goes as AnyValues.
  GraphSearchRequestEncoder strings_only = encoder_for("q");
  strings_only.ids_filter->add_value(std::string("x"));
  strings_only.ids_filter->add_value(std::string("y"));
  EXPECT_EQ(encode_ok<pb::GraphSearchRequest>(strings_only).ids_filter().any_values().value_size(), 2);
}

TEST(SearchRequestEncoder, InputSpatialReferenceFollowsTheWkidOrWktRule) {
  GraphSearchRequestEncoder e = encoder_for("q");
  // A latest wkid alone does not make the input reference present.
  e.input_spatial_reference = SpatialReference{0, 4326, 0, 0, ""};
  EXPECT_FALSE(encode_ok<pb::GraphSearchRequest>(e).has_input_spatial_reference());
  // The wkt makes it present, and the negative wkid arrives as 0.
  e.input_spatial_reference = SpatialReference{-1, 0, 0, 0, "GEOGCS[]"};
  EXPECT_EQ(encode_ok<pb::GraphSearchRequest>(e).input_spatial_reference().SerializeAsString(),
            wire_spatial_reference(0, "GEOGCS[]").SerializeAsString());
  e.input_spatial_reference = SpatialReference::WGS84();
  EXPECT_EQ(encode_ok<pb::GraphSearchRequest>(e).input_spatial_reference().wkid(), 4326u);
}

TEST(SearchRequestEncoder, FilterGeometryIsQuantizedInPlace) {
  GraphSearchRequestEncoder e = encoder_for("q");
  // An XY resolution of 1 turns on input quantization, which the filter geometry needs in order to
  // encode.
  e.input_quantization_parameters.xy_resolution = 1;
  auto line = polyline({0.4, 0.6, 1.6, 2.5});
  // The encoder holds the caller's own geometry object, so quantization rewrites the caller's
  // coordinates. The original values are gone after the encode.
  e.spatial_filter_geometry = line;
  const auto request = encode_ok<pb::GraphSearchRequest>(e);
  EXPECT_EQ(line->coords, (std::vector<double>{0, 1, 2, 1}));
  EXPECT_EQ(request.spatial_filter_geometry().geometry_type(),
            ovraPBuffer::OvraTypes::ovraGeometryTypePolyline);
  EXPECT_EQ(request.spatial_filter_geometry().default_geometry().coords_size(), 4);
}

TEST(SearchRequestEncoder, FilterGeometryFailures) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Builds a polyline from the same coordinates and relabels its geometry type, so only the type
  // differs between these cases.
  auto typed = [](ovraGeometryType type) {
    auto g = polyline({1, 2});
    g->geometry_type = type;
    return g;
  };
  auto bad_parts = polyline({1, 2});
  // A part length of 2 that the polyline's coordinates do not fit.
  bad_parts->lengths = {2};
  struct Case {
    const char* name;
    double xy_resolution;
    std::shared_ptr<geometry_t> geometry;
    std::string message;
  };
  // Without input quantization, every geometry gets the generic message, even a null-typed one, so
  // the quantization check comes before the type check. With quantization, a multipatch still gets
  // the generic message, while null, any and the unnumbered type 6 get "unsupported geometry
  // type".
  const Case cases[] = {
      {"no input quantization", nan, polyline({1, 2}), "Invalid spatial filter geometry provided."},
      {"no input quantization, null type", nan, typed(ovraGeometryNull),
       "Invalid spatial filter geometry provided."},
      {"multipatch", 1, typed(ovraGeometryMultiPatch), "Invalid spatial filter geometry provided."},
      {"null type", 1, typed(ovraGeometryNull), "unsupported geometry type"},
      {"any type", 1, typed(ovraGeometryAny), "unsupported geometry type"},
      {"unnumbered type", 1, typed(static_cast<ovraGeometryType>(6)), "unsupported geometry type"},
      {"parts that do not fit", 1, bad_parts, "Invalid geometry."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GraphSearchRequestEncoder e = encoder_for("q");
    e.input_quantization_parameters.xy_resolution = c.xy_resolution;
    e.spatial_filter_geometry = c.geometry;
    expect_encode_error(e, -1, c.message);
  }
}

TEST(SearchRequestEncoder, FirstFailureInCheckOrderIsReported) {
  struct Case {
    const char* name;
    std::string query;
    int category, relation, quantize_mode;
    bool bad_id, geometry;
    std::string message;
  };
  // Each row clears the failure reported by the row above and keeps the later ones, so the message
  // shows which check runs first. Row three fixes the category yet still says Not implemented.
  // That message must come from the bad identifier, because the geometry failure, which row four
  // shows precedes the relation, would otherwise be reported.
  const Case cases[] = {
      {"empty query first", "", 3, 8, 7, true, true, "Empty search query."},
      {"category before the geometry", "q", 3, 8, 7, false, true, "Not implemented."},
      {"identifiers before the geometry", "q", 1, 8, 7, true, true, "Not implemented."},
      {"geometry before the relation", "q", 1, 8, 7, false, true,
       "Invalid spatial filter geometry provided."},
      {"relation before the output quantization", "q", 1, 8, 7, false, false, "Not implemented."},
      {"output quantization last", "q", 1, 0, 7, false, false, "Invalid argument."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GraphSearchRequestEncoder e = encoder_for(c.query);
    e.type_category_filter = static_cast<ovraNamedTypeCategory>(c.category);
    e.spatial_filter_relation = static_cast<ovraSpatialRelation>(c.relation);
    // A complete extent means the output quantization is written, so its bad mode is checked in
    // every row.
    e.output_quantization_parameters.extent = Envelope{0, 1, 0, 1};
    e.output_quantization_parameters.quantize_mode = static_cast<ovraQuantizeMode>(c.quantize_mode);
    // A path value is not an identifier the encoder can write, so it fails with Not implemented.
    if (c.bad_id) e.ids_filter->add_value(std::make_shared<PathValue>());
    if (c.geometry) e.spatial_filter_geometry = polyline({1, 2});  // no input quantization set
    expect_encode_error(e, -1, c.message);
  }
}

}  // namespace
}  // namespace lorengraph
