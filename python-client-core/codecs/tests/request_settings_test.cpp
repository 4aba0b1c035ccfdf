// The geometry settings that both request encoders write the same way: output spatial
// reference, datum transformation, output quantization, the input transform, and the
// failures of building the quantization context.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "encoder_checks.h"
#include "query.pb.h"
#include "query_request_encoder.h"
#include "search_request_encoder.h"

namespace lorengraph {
namespace {

using namespace test_encoders;
namespace pb = ovraPBuffer::graph;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Traits maps each encoder to the request message it writes and to a setter for its text field, so
// one typed suite drives both encoders through the same settings.
template <class Encoder>
struct Traits;
template <>
struct Traits<GraphQueryRequestEncoder> {
  using Request = pb::GraphQueryRequest;
  static void set_text(GraphQueryRequestEncoder& e) { e.open_cypher_query = "MATCH (n) RETURN n"; }
};
template <>
struct Traits<GraphSearchRequestEncoder> {
  using Request = pb::GraphSearchRequest;
  static void set_text(GraphSearchRequestEncoder& e) { e.search_query = "ada"; }
};

template <class Encoder>
class RequestSettings : public ::testing::Test {
 protected:
  using Request = typename Traits<Encoder>::Request;
  // Text is set before any test runs: the search encoder checks for an empty query before any
  // setting. Without it, every test below would fail on the query instead of the setting under
  // test.
  RequestSettings() { Traits<Encoder>::set_text(encoder); }
  // Each call encodes the fixture's current fields afresh, so a test can change a setting and call
  // it again on the same encoder.
  Request encoded() { return encode_ok<Request>(encoder); }
  Encoder encoder;
};

using Encoders = ::testing::Types<GraphQueryRequestEncoder, GraphSearchRequestEncoder>;
// Every TYPED_TEST below runs once for each type in Encoders.
TYPED_TEST_SUITE(RequestSettings, Encoders);

// A fresh encoder leaves out every optional setting except the input transform, which is written
// even when it holds no bytes.
TYPED_TEST(RequestSettings, DefaultsWriteOnlyAnEmptyInputTransform) {
  const auto request = this->encoded();
  EXPECT_FALSE(request.has_output_spatial_reference());
  EXPECT_FALSE(request.has_datum_transformation());
  EXPECT_FALSE(request.has_output_quantization_parameters());
  EXPECT_FALSE(request.apply_vcs_projection());
  ASSERT_TRUE(request.has_input_quantization_transform());
  EXPECT_EQ(request.input_quantization_transform().ByteSizeLong(), 0u);
  EXPECT_EQ(request.feature_encoding(), ovraPBuffer::OvraTypes::ovraDefault);
}

TYPED_TEST(RequestSettings, OutputSpatialReferenceOnlyWhenWkidOrWktIsSet) {
  struct Case {
    SpatialReference sr;
    bool present;
    std::uint32_t wkid, latest, vcs, latest_vcs;
    std::string wkt;
  };
  // Each Case lists the five input values, then whether the message is written, then the five
  // values expected on the wire in the same order.
  const Case cases[] = {
      {{4326, 0, 0, 0, ""}, true, 4326, 0, 0, 0, ""},
      {{0, 0, 0, 0, ""}, false, 0, 0, 0, 0, ""},
      {{0, 4326, 5703, 5703, ""}, false, 0, 0, 0, 0, ""},  // only wkid and wkt count
      {{-1, 0, 0, 0, "PROJCS[]"}, true, 0, 0, 0, 0, "PROJCS[]"},
      {{3857, -2, 5703, 115700, ""}, true, 3857, 0, 5703, 115700, ""},  // negatives left out
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sr.wkid);
    this->encoder.output_spatial_reference = c.sr;
    const auto request = this->encoded();
    // Take {3857, -2, 5703, 115700}: the wkid makes the message present, the negative latest wkid
    // arrives as 0, and the positive vcs values pass through. With {-1, ..., "PROJCS[]"}, the wkt
    // alone makes it present and the negative wkid arrives as 0.
    ASSERT_EQ(request.has_output_spatial_reference(), c.present);
    const auto& sr = request.output_spatial_reference();
    EXPECT_EQ(sr.wkid(), c.wkid);
    EXPECT_EQ(sr.latestwkid(), c.latest);
    EXPECT_EQ(sr.vcswkid(), c.vcs);
    EXPECT_EQ(sr.latestvcswkid(), c.latest_vcs);
    EXPECT_EQ(sr.wkt(), c.wkt);
  }
}

TYPED_TEST(RequestSettings, DatumTransformationOnlyWhenWkidOrWktIsSet) {
  DatumTransformation& datum = this->encoder.datum_transformation;
  datum.transform_direction = "forward";  // alone it does not make the message present
  EXPECT_FALSE(this->encoded().has_datum_transformation());

  // The wkid now makes the message present, and the direction set earlier travels with it.
  datum.wkid = 1188;
  auto request = this->encoded();
  ASSERT_TRUE(request.has_datum_transformation());
  const std::string wire = request.datum_transformation().SerializeAsString();
  EXPECT_EQ(wire.substr(wire.size() - 4), bytes("\x2A\x00\x32\x00"));  // both ends, empty
  EXPECT_EQ(request.datum_transformation().transformdirection(), "forward");

  datum.wkid = -5;  // the 32-bit pattern travels in the unsigned field
  datum.from_spatial_reference = SpatialReference::WGS84();
  datum.to_spatial_reference = SpatialReference{-1, 0, 0, 0, "GEOGCS[]"};
  datum.transform_json = "{}";
  request = this->encoded();
  const auto& d = request.datum_transformation();
  // Unlike a spatial reference's wkid, a negative datum wkid is not zeroed: -5 arrives as 2^32 - 5
  // = 4294967291.
  EXPECT_EQ(d.wkid(), 4294967291u);
  EXPECT_EQ(d.transformjson(), "{}");
  // The from and to references follow the spatial reference rule. WGS84 arrives as wkid 4326, and
  // the -1 wkid with a wkt arrives as wkid 0 plus that wkt.
  EXPECT_EQ(d.fromspatialreference().SerializeAsString(), wire_spatial_reference(4326).SerializeAsString());
  EXPECT_EQ(d.tospatialreference().SerializeAsString(),
            wire_spatial_reference(0, "GEOGCS[]").SerializeAsString());

  // Back to defaults, so the wkt is the only thing here that can make the message present.
  datum = DatumTransformation{};
  datum.wkt = "GEOGTRAN[]";
  EXPECT_EQ(this->encoded().datum_transformation().wkt(), "GEOGTRAN[]");
}

TYPED_TEST(RequestSettings, OutputQuantizationOnlyWithACompleteExtent) {
  OutputQuantizationParameters& out = this->encoder.output_quantization_parameters;
  // A single NaN coordinate, here ymax, is enough to leave the whole output quantization message
  // out.
  out.extent = Envelope{-10, 10, -5, kNaN};
  EXPECT_FALSE(this->encoded().has_output_quantization_parameters());

  out.extent.ymax = 5;
  auto request = this->encoded();
  ASSERT_TRUE(request.has_output_quantization_parameters());
  const auto& q = request.output_quantization_parameters();
  EXPECT_EQ(q.quantize_mode(), pb::view);  // the mode is checked, never sent
  // Tolerance defaults to 0, and the extent is sent without a spatial reference.
  EXPECT_EQ(q.tolerance(), 0);
  EXPECT_FALSE(q.extent().has_spatialreference());
  EXPECT_EQ(q.extent().xmin(), -10);
  EXPECT_EQ(q.extent().xmax(), 10);
  EXPECT_EQ(q.extent().ymin(), -5);
  EXPECT_EQ(q.extent().ymax(), 5);

  out.tolerance = 0.25;
  out.quantize_mode = ovraQuantizeMode::view;
  EXPECT_EQ(this->encoded().output_quantization_parameters().tolerance(), 0.25);

  // The value 7 names no quantize mode, so with a complete extent the encode fails with code -1.
  out.quantize_mode = static_cast<ovraQuantizeMode>(7);
  expect_encode_error(this->encoder, -1, "Invalid argument.");
  out.extent.xmin = kNaN;  // not written, so the mode is not checked either
  this->encoded();
}

TYPED_TEST(RequestSettings, InputTransformCarriesResolutionAndOrigin) {
  InputQuantizationParameters& in = this->encoder.input_quantization_parameters;
  in.xy_resolution = 0.0001;
  in.x_false_origin = -180;
  in.y_false_origin = -90;
  in.z_resolution = 0.001;
  in.z_false_origin = -100;
  const auto t = this->encoded().input_quantization_transform();
  EXPECT_EQ(t.scale().xscale(), 0.0001);  // exact: no 1/(1/r) drift
  EXPECT_EQ(t.scale().yscale(), 0.0001);
  EXPECT_EQ(t.scale().zscale(), 0.001);
  // M was never set, so this scale and the zero M translate come from the parameters' defaults.
  EXPECT_EQ(t.scale().mscale(), 0.00001);
  EXPECT_DOUBLE_EQ(t.translate().xtranslate(), -180);
  EXPECT_DOUBLE_EQ(t.translate().ytranslate(), -90);
  EXPECT_DOUBLE_EQ(t.translate().ztranslate(), -100);
  EXPECT_EQ(t.translate().mtranslate(), 0);

  in.xy_resolution = std::numeric_limits<double>::infinity();  // no input quantization
  // An infinite XY resolution empties the whole transform, not just its XY part, even though Z is
  // still set.
  EXPECT_EQ(this->encoded().input_quantization_transform().ByteSizeLong(), 0u);
}

TYPED_TEST(RequestSettings, ZeroResolutionsFailAsDomainErrors) {
  InputQuantizationParameters& in = this->encoder.input_quantization_parameters;
  in.z_resolution = 0;  // irrelevant while the XY resolution is NaN
  this->encoded();
  // Each pass resets to lossless WGS84 values so that only one resolution is zero. XY, Z and M
  // each fail the same way with code -998, so all three are divided into 1 while the quantization
  // context is built.
  for (double* zero : {&in.xy_resolution, &in.z_resolution, &in.m_resolution}) {
    in = InputQuantizationParameters::WGS84_lossless();
    *zero = 0;
    expect_encode_error(this->encoder, -998, "cannot divide 1 by 0.");
  }
}

// Encoding reads the flag and the settings objects without changing them, unlike the search
// filters, which it consumes.
TYPED_TEST(RequestSettings, FlagAndSettingsObjectsStayAsTheyWere) {
  this->encoder.apply_vcs_projection = true;
  this->encoder.output_spatial_reference = SpatialReference::WGS84();
  this->encoder.input_quantization_parameters = InputQuantizationParameters::WGS84_lossless();
  EXPECT_TRUE(this->encoded().apply_vcs_projection());
  EXPECT_EQ(this->encoder.output_spatial_reference.wkid, 4326);
  // WGS84_lossless sets an XY resolution of 1e-9, and that value must still be there after the
  // encode.
  EXPECT_EQ(this->encoder.input_quantization_parameters.xy_resolution, 1e-9);
}

TYPED_TEST(RequestSettings, ResultIsAbsentBeforeEncodingAndResetByEachEncode) {
  // No result exists until the first encode.
  EXPECT_EQ(this->encoder.get_encoding_result(), nullptr);
  this->encoded();
  const EncodingResult* first = this->encoder.get_encoding_result();
  // A zero resolution makes the next encode fail right after a success.
  this->encoder.input_quantization_parameters.xy_resolution = 0;
  expect_encode_error(this->encoder, -998, "cannot divide 1 by 0.");
  EXPECT_EQ(this->encoder.get_encoding_result(), first);  // the same stored result, rewritten
  // A nonzero resolution lets the same encoder succeed again, so a failed encode leaves it usable.
  this->encoder.input_quantization_parameters.xy_resolution = 1;
  this->encoded();
}

}  // namespace
}  // namespace lorengraph
