/*
 * Exercises the path coordinates take around the wire. build_quantization_context turns
 * resolutions and false origins (or an envelope centre) into a GeometryTransform of per-axis
 * scales and translations, using recip so decimal resolutions give exact powers of ten.
 * quantize_coordinates applies that transform, rounds or truncates to integer grid values and
 * delta-codes x and y within parts. write_input_transform puts the inverse transform into a
 * Transform message; read_output_transform takes one back, and restore_coordinates sums the deltas
 * and applies it. The last test runs build, quantize, write, read and restore in that order and
 * bounds the error by one grid cell.
 */
#include "quantization.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "error.h"
#include "ovra_types.pb.h"
#include "test_support.h"
#include "value.pb.h"

namespace lorengraph {
namespace {

using testing::expect_failure;
using testing::make_geometry;
using testing::unit_context;
namespace pb = ovraPBuffer::graph;

// Shared by the non-finite cases below; NaN also marks an envelope corner as unset.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// Exact messages that expect_failure compares with the what() text of the thrown exception.
const std::string kDivideByZero = "cannot divide 1 by 0.";
const std::string kCoefficients = "quantization should not be using XY or YX coefficients.";
const std::string kInvalidGeometry = "Invalid geometry.";

// ---- recip ------------------------------------------------------------------------------------

TEST(Recip, DecimalResolutionsInvertToExactPowersOfTen) {
  // Decimal resolutions must give the exact power of ten (EXPECT_EQ, not a near match), and
  // negative resolutions keep their sign. A non-decimal value such as 0.3 only has to agree with
  // 1/0.3 to within a few units in the last place.
  EXPECT_EQ(recip(0.0001), 10000.0);
  EXPECT_EQ(recip(1e-9), 1000000000.0);
  EXPECT_EQ(recip(0.00001), 100000.0);
  EXPECT_EQ(recip(0.001), 1000.0);
  EXPECT_EQ(recip(-0.0001), -10000.0);
  EXPECT_EQ(recip(0.5), 2.0);
  EXPECT_DOUBLE_EQ(recip(0.3), 1 / 0.3);
}

// For magnitudes of one and above, recip must equal plain division bit for bit, across signs and
// up to 1e300.
TEST(Recip, MagnitudesOfOneAndMoreArePlainDivision) {
  for (const double a : {1.0, -1.0, 2.0, 3.0, 10000.0, 1e9, -7.5, 1e300}) {
    EXPECT_EQ(recip(a), 1 / a) << a;
  }
  // Going the other way, a power-of-ten scale must give back the double nearest the decimal
  // resolution, so a resolution written out matches the one that went in.
  EXPECT_EQ(recip(10000.0), 0.0001);  // the way back from a scale to a resolution
  EXPECT_EQ(recip(1e9), 1e-9);
}

// ---- building the context ---------------------------------------------------------------------

TEST(BuildQuantizationContext, NonFiniteResolutionLeavesItUnsetButCopiesTheReference) {
  // NaN and both infinities are refused without throwing: is_set stays false, the WGS84 reference
  // (wkid 4326) is still copied, and the transform keeps its identity values of scale 1 and
  // translate 0.
  for (const double resolution : {kNaN, kInf, -kInf}) {
    InputQuantizationParameters input;
    input.xy_resolution = resolution;
    QuantizationContext context;
    build_quantization_context(context, SpatialReference::WGS84(), input, Envelope{});
    EXPECT_FALSE(context.is_set) << resolution;
    EXPECT_EQ(context.spatial_reference.wkid, 4326);
    EXPECT_EQ(context.transform.x_scale, 1);
    EXPECT_EQ(context.transform.x_translate, 0);
  }
  // Default-constructed parameters also leave the context unset.
  QuantizationContext context;
  build_quantization_context(context, SpatialReference{}, InputQuantizationParameters{}, Envelope{});
  EXPECT_FALSE(context.is_set);
}

TEST(BuildQuantizationContext, ZeroResolutionOnAnyAxisCannotBeInverted) {
  // Axis 0 zeroes the xy resolution, 1 the z and 2 the m; xy first gets 0.001, so only the chosen
  // axis is zero. A zero on any of them throws domain_error before is_set is raised.
  for (int axis = 0; axis < 3; ++axis) {
    InputQuantizationParameters input;
    input.xy_resolution = 0.001;
    (axis == 0 ? input.xy_resolution : axis == 1 ? input.z_resolution : input.m_resolution) = 0;
    QuantizationContext context;
    expect_failure<std::domain_error>(
        [&] { build_quantization_context(context, SpatialReference{}, input, Envelope{}); }, kDivideByZero);
    EXPECT_FALSE(context.is_set) << axis;
  }
}

// Each scale is recip(resolution) and each translate is minus the false origin times that scale.
// For x, 1/0.5 = 2 and -10*2 = -20; for y, -(-4)*2 = 8; for z, 1/0.25 = 4 and -3*4 = -12; for m,
// 1/2 = 0.5 and -1*0.5 = -0.5. x and y share the xy resolution, and the coefficients stay zero.
TEST(BuildQuantizationContext, FalseOriginsBecomeTranslationsInGridUnits) {
  InputQuantizationParameters input;
  input.xy_resolution = 0.5;
  input.x_false_origin = 10;
  input.y_false_origin = -4;
  input.z_resolution = 0.25;
  input.z_false_origin = 3;
  input.m_resolution = 2;
  input.m_false_origin = 1;
  QuantizationContext context;
  build_quantization_context(context, SpatialReference{}, input, Envelope{});
  ASSERT_TRUE(context.is_set);
  const GeometryTransform& t = context.transform;
  EXPECT_EQ(t.x_scale, 2);
  EXPECT_EQ(t.y_scale, 2);  // y is not mirrored
  EXPECT_EQ(t.x_translate, -20);
  EXPECT_EQ(t.y_translate, 8);
  EXPECT_EQ(t.z_scale, 4);
  EXPECT_EQ(t.z_translate, -12);
  EXPECT_EQ(t.m_scale, 0.5);
  EXPECT_EQ(t.m_translate, -0.5);
  EXPECT_EQ(t.xy_coefficient, 0);
  EXPECT_EQ(t.yx_coefficient, 0);
}

TEST(BuildQuantizationContext, ASetEnvelopeCentreReplacesTheFalseOrigins) {
  InputQuantizationParameters input;
  input.xy_resolution = 1;
  input.x_false_origin = 1000;
  input.y_false_origin = 1000;

  QuantizationContext centred;
  // The envelope is ordered xmin, xmax, ymin, ymax, so {2, 10, 20, 40} has its centre at (6, 30).
  // At scale 1 that gives translates of -6 and -30, and the false origins of 1000 are ignored.
  build_quantization_context(centred, SpatialReference{}, input, Envelope{2, 10, 20, 40});
  EXPECT_EQ(centred.transform.x_translate, -6);
  EXPECT_EQ(centred.transform.y_translate, -30);

  Envelope partial{2, 10, 20, kNaN};  // one NaN: not set
  QuantizationContext by_origin;
  // A single NaN corner makes empty() true, so the false origins are used instead, giving -1000 on
  // both axes.
  build_quantization_context(by_origin, SpatialReference{}, input, partial);
  EXPECT_TRUE(partial.empty());
  EXPECT_EQ(by_origin.transform.x_translate, -1000);
  EXPECT_EQ(by_origin.transform.y_translate, -1000);
}

TEST(BuildQuantizationContext, Wgs84LosslessUsesNanodegrees) {
  const InputQuantizationParameters input = InputQuantizationParameters::WGS84_lossless();
  EXPECT_EQ(input.xy_resolution, 1e-9);
  QuantizationContext context;
  build_quantization_context(context, SpatialReference::WGS84(), input, Envelope{});
  ASSERT_TRUE(context.is_set);
  // The lossless preset gives a scale of 1e9 for x and y (nanodegrees) and 1e5 for z and m. These
  // checks use EXPECT_EQ, so they rely on recip producing exact values.
  EXPECT_EQ(context.transform.x_scale, 1000000000.0);
  EXPECT_EQ(context.transform.y_scale, 1000000000.0);
  EXPECT_EQ(context.transform.z_scale, 100000.0);
  EXPECT_EQ(context.transform.m_scale, 100000.0);
}

// ---- writing the input transform --------------------------------------------------------------

TEST(WriteInputTransform, ScaleIsTheResolutionAndTranslateTheOrigin) {
  InputQuantizationParameters input;
  input.xy_resolution = 0.0001;
  input.x_false_origin = -180;
  input.y_false_origin = 90;
  input.z_false_origin = 2;
  QuantizationContext context;
  build_quantization_context(context, SpatialReference{}, input, Envelope{});

  // The message holds the inverse of the context transform. Each scale is recip of the context
  // scale, here recip(10000) = 0.0001 exactly, and each translate turns the context's 1800000 back
  // into the origin -180. Translates are compared with DOUBLE_EQ because that scaling need not be
  // exact. z and m use the default resolutions, which come back as 0.00001, and m has no origin,
  // so it stays 0.
  pb::Transform message;
  ASSERT_EQ(write_input_transform(context, &message), KG_OK);
  ASSERT_TRUE(message.has_scale());
  ASSERT_TRUE(message.has_translate());
  EXPECT_EQ(message.scale().xscale(), 0.0001);  // exact, not merely close
  EXPECT_EQ(message.scale().yscale(), 0.0001);
  EXPECT_EQ(message.scale().zscale(), 0.00001);
  EXPECT_EQ(message.scale().mscale(), 0.00001);
  EXPECT_DOUBLE_EQ(message.translate().xtranslate(), -180);
  EXPECT_DOUBLE_EQ(message.translate().ytranslate(), 90);
  EXPECT_DOUBLE_EQ(message.translate().ztranslate(), 2);
  EXPECT_EQ(message.translate().mtranslate(), 0);
}

// A null message is refused with KG_E_NULL. An unset context returns 1 and must leave an already
// filled message byte for byte as it was, as the serialized comparison shows.
TEST(WriteInputTransform, NoMessageOrUnsetContextWritesNothing) {
  EXPECT_EQ(write_input_transform(unit_context(), nullptr), KG_E_NULL);

  pb::Transform message;
  message.mutable_scale()->set_xscale(7);
  const std::string before = message.SerializeAsString();
  EXPECT_EQ(write_input_transform(QuantizationContext{}, &message), 1);
  EXPECT_EQ(message.SerializeAsString(), before);
}

// Any coefficient that is not exactly zero is refused, for xy or yx, including NaN and a tiny
// negative value.
TEST(WriteInputTransform, CoefficientsOtherThanExactZeroAreRefused) {
  for (const double c : {0.5, kNaN, -1e-300}) {
    for (const bool xy : {true, false}) {
      QuantizationContext context = unit_context();
      (xy ? context.transform.xy_coefficient : context.transform.yx_coefficient) = c;
      context.transform.x_scale = 0;  // the coefficients are checked first
      pb::Transform message;
      expect_failure<std::logic_error>([&] { write_input_transform(context, &message); }, kCoefficients);
    }
  }
}

// Each of the four scales is zeroed in turn (0 x, 1 y, 2 z, 3 m). Inverting any of them throws the
// same divide-by-zero domain_error.
TEST(WriteInputTransform, ZeroScaleOnAnyAxisCannotBeInverted) {
  for (int axis = 0; axis < 4; ++axis) {
    QuantizationContext context = unit_context();
    GeometryTransform& t = context.transform;
    (axis == 0 ? t.x_scale : axis == 1 ? t.y_scale : axis == 2 ? t.z_scale : t.m_scale) = 0;
    pb::Transform message;
    expect_failure<std::domain_error>([&] { write_input_transform(context, &message); }, kDivideByZero);
  }
}

// ---- writing the output quantization ----------------------------------------------------------

OutputQuantizationParameters output_with_extent() {
  // The extent is in xmin, xmax, ymin, ymax order: x from -10 to 20 and y from -30 to 40, as the
  // expected message below spells out.
  OutputQuantizationParameters output;
  output.extent = Envelope{-10, 20, -30, 40};
  return output;
}

// The default is edit mode with zero tolerance. Then only the extent is serialized, so the mode
// getter returns pb::view as the protobuf default, and an unset context adds no spatial reference.
TEST(WriteOutputQuantization, EditModeAndZeroToleranceLeaveOnlyTheExtentOnTheWire) {
  const OutputQuantizationParameters output = output_with_extent();
  ASSERT_EQ(output.quantize_mode, ovraQuantizeMode::edit);
  pb::QuantizationParameters message;
  ASSERT_EQ(write_output_quantization(QuantizationContext{}, output, &message), KG_OK);
  EXPECT_EQ(message.quantize_mode(), pb::view);
  EXPECT_FALSE(message.extent().has_spatialreference());

  pb::QuantizationParameters expected;
  auto* extent = expected.mutable_extent();
  extent->set_xmin(-10);
  extent->set_xmax(20);
  extent->set_ymin(-30);
  extent->set_ymax(40);
  EXPECT_EQ(message.SerializeAsString(), expected.SerializeAsString());

  // View mode with a non-zero tolerance does write the tolerance.
  OutputQuantizationParameters tolerant = output_with_extent();
  tolerant.quantize_mode = ovraQuantizeMode::view;
  tolerant.tolerance = 0.25;
  pb::QuantizationParameters with_tolerance;
  ASSERT_EQ(write_output_quantization(QuantizationContext{}, tolerant, &with_tolerance), KG_OK);
  EXPECT_EQ(with_tolerance.tolerance(), 0.25);
}

TEST(WriteOutputQuantization, RefusesMissingMessageUnknownModeAndNaNExtent) {
  const QuantizationContext context;
  // A null message gives KG_E_INVALIDARG here, while write_input_transform gives KG_E_NULL for the
  // same case.
  EXPECT_EQ(write_output_quantization(context, output_with_extent(), nullptr), KG_E_INVALIDARG);

  OutputQuantizationParameters bad_mode = output_with_extent();
  // Mode 2 is outside the known modes. It is refused before anything is written, so the message
  // stays at zero bytes.
  bad_mode.quantize_mode = static_cast<ovraQuantizeMode>(2);
  pb::QuantizationParameters untouched;
  EXPECT_EQ(write_output_quantization(context, bad_mode, &untouched), KG_E_INVALIDARG);
  EXPECT_EQ(untouched.ByteSizeLong(), 0u);

  // A NaN in any one extent field (0 xmin, 1 xmax, 2 ymin, 3 ymax) is enough for a refusal, and so
  // is the default, unset extent.
  for (int field = 0; field < 4; ++field) {
    OutputQuantizationParameters output = output_with_extent();
    Envelope& e = output.extent;
    (field == 0 ? e.xmin : field == 1 ? e.xmax : field == 2 ? e.ymin : e.ymax) = kNaN;
    pb::QuantizationParameters message;
    EXPECT_EQ(write_output_quantization(context, output, &message), KG_E_INVALIDARG) << field;
  }
  pb::QuantizationParameters unset;
  EXPECT_EQ(write_output_quantization(context, OutputQuantizationParameters{}, &unset), KG_E_INVALIDARG);
}

// The reference is written with the extent when its wkid or its wkt is set. When it is written,
// the negative second identifier, read back as latestwkid, is left at 0, and the others are copied
// as unsigned values.
TEST(WriteOutputQuantization, SpatialReferenceGoesWithTheExtentOnlyWhenSet) {
  struct Case {
    SpatialReference sr;
    bool written;
  };
  const Case cases[] = {
      {SpatialReference{0, 3857, 5703, 0, ""}, false},  // other identifiers alone do not count
      {SpatialReference{4326, -2, 5703, 0, ""}, true},
      {SpatialReference{0, 0, 0, 0, "GEOGCS[]"}, true},
  };
  for (const Case& c : cases) {
    QuantizationContext context;
    context.spatial_reference = c.sr;
    pb::QuantizationParameters message;
    ASSERT_EQ(write_output_quantization(context, output_with_extent(), &message), KG_OK);
    ASSERT_EQ(message.extent().has_spatialreference(), c.written) << c.sr.wkid << c.sr.wkt;
    if (!c.written) continue;
    const auto& sr = message.extent().spatialreference();
    EXPECT_EQ(sr.wkid(), static_cast<std::uint32_t>(c.sr.wkid));
    EXPECT_EQ(sr.latestwkid(), 0u);  // negative identifiers are left at 0
    EXPECT_EQ(sr.vcswkid(), static_cast<std::uint32_t>(c.sr.vcsWkid));
    EXPECT_EQ(sr.wkt(), c.sr.wkt);
  }
}

// ---- datum transformation ---------------------------------------------------------------------

TEST(WriteDatumTransformation, WkidOnlyStillWritesBothEmptyReferences) {
  // A datum that carries only a wkid still gets both spatial-reference sub-messages, written
  // empty.
  DatumTransformation datum;
  datum.wkid = 1188;
  ovraPBuffer::OvraTypes_DatumTransformation message;
  ASSERT_EQ(write_datum_transformation(datum, &message), KG_OK);
  // wkid 1188 = 0x4A4 as a varint after tag 0x08, then fields 5 and 6 as empty messages.
  EXPECT_EQ(message.SerializeAsString(), std::string("\x08\xA4\x09\x2A\x00\x32\x00", 7));

  // A null message gives KG_E_FAIL here, which is different again from the other writers' status
  // for the same case.
  EXPECT_EQ(write_datum_transformation(datum, nullptr), KG_E_FAIL);
}

// The wkid -1 goes out as its 32-bit unsigned pattern, and the strings are copied as they are. In
// the source reference, 4326 fills both wkid fields and the negative vcs identifier -3 is left at
// 0. The target reference carries only its wkt.
TEST(WriteDatumTransformation, CopiesEveryField) {
  DatumTransformation datum;
  datum.wkid = -1;
  datum.wkt = "GEOGTRAN[]";
  datum.transform_direction = "forward";
  datum.transform_json = "{\"steps\":[]}";
  datum.from_spatial_reference = SpatialReference{4326, 4326, -3, 0, ""};
  datum.to_spatial_reference = SpatialReference{0, 0, 0, 0, "PROJCS[]"};
  ovraPBuffer::OvraTypes_DatumTransformation message;
  ASSERT_EQ(write_datum_transformation(datum, &message), KG_OK);
  EXPECT_EQ(message.wkid(), 0xFFFFFFFFu);  // the 32-bit pattern
  EXPECT_EQ(message.wkt(), "GEOGTRAN[]");
  EXPECT_EQ(message.transformdirection(), "forward");
  EXPECT_EQ(message.transformjson(), "{\"steps\":[]}");
  EXPECT_EQ(message.fromspatialreference().wkid(), 4326u);
  EXPECT_EQ(message.fromspatialreference().latestwkid(), 4326u);
  EXPECT_EQ(message.fromspatialreference().vcswkid(), 0u);
  EXPECT_EQ(message.tospatialreference().wkt(), "PROJCS[]");
  EXPECT_EQ(message.tospatialreference().wkid(), 0u);
}

// ---- reading the output transform -------------------------------------------------------------

TEST(ReadOutputTransform, TakesOnlyTheSubMessagesPresent) {
  // Only sub-messages that are present overwrite the target. A scale-only message sets the four
  // scales and leaves the translations at their defaults.
  pb::Transform scale_only;
  auto* s = scale_only.mutable_scale();
  s->set_xscale(0.5);
  s->set_yscale(0.25);
  s->set_zscale(2);
  s->set_mscale(4);
  GeometryTransform t;
  read_output_transform(scale_only, t);
  EXPECT_EQ(t.x_scale, 0.5);
  EXPECT_EQ(t.y_scale, 0.25);
  EXPECT_EQ(t.z_scale, 2);
  EXPECT_EQ(t.m_scale, 4);
  EXPECT_EQ(t.x_translate, 0);
  EXPECT_EQ(t.y_translate, 0);
  EXPECT_EQ(t.z_translate, 0);
  EXPECT_EQ(t.m_translate, 0);

  // A translate-only message then changes the translations and keeps the scales from the first
  // read. The coefficients are not touched.
  pb::Transform translate_only;
  auto* tr = translate_only.mutable_translate();
  tr->set_xtranslate(1);
  tr->set_ytranslate(2);
  tr->set_ztranslate(3);
  tr->set_mtranslate(4);
  read_output_transform(translate_only, t);
  EXPECT_EQ(t.x_scale, 0.5);  // kept from before
  EXPECT_EQ(t.x_translate, 1);
  EXPECT_EQ(t.y_translate, 2);
  EXPECT_EQ(t.z_translate, 3);
  EXPECT_EQ(t.m_translate, 4);
  EXPECT_EQ(t.xy_coefficient, 0);
  EXPECT_EQ(t.yx_coefficient, 0);

  // An empty message changes nothing.
  read_output_transform(pb::Transform{}, t);
  EXPECT_EQ(t.y_scale, 0.25);
  EXPECT_EQ(t.m_translate, 4);
}

// With scale 0.5 and no translate, the two-point part sums to (10, 20) and (12, 16), which halve
// to (5, 10) and (6, 8).
TEST(ReadOutputTransform, ScaleOnlyHeaderRestoresWithIdentityTranslations) {
  pb::Transform header;
  header.mutable_scale()->set_xscale(0.5);
  header.mutable_scale()->set_yscale(0.5);
  header.mutable_scale()->set_zscale(1);
  header.mutable_scale()->set_mscale(1);
  GeometryTransform t;
  read_output_transform(header, t);
  geometry_t g = make_geometry(ovraGeometryPolyline, {2}, {10, 20, 2, -4});
  restore_coordinates(g, t);
  EXPECT_EQ(g.coords, (std::vector<double>{5, 10, 6, 8}));
}

// ---- applying a transform ---------------------------------------------------------------------

TEST(ApplyTransform, IdentityForTheCarriedAxesChangesNothing) {
  // For a 2D geometry only x and y count, so the z scale of 3 and the m translate of 5 leave the
  // transform an identity. Values are then left bit for bit, so -0 and NaN survive.
  GeometryTransform t;
  t.z_scale = 3;  // not carried by this geometry
  t.m_translate = 5;
  geometry_t g = make_geometry(ovraGeometryPolyline, {}, {-0.0, 1.5, kNaN, 2});
  apply_transform(g, t);
  EXPECT_TRUE(std::signbit(g.coords[0]));  // -0 + 0 would have been +0
  EXPECT_EQ(g.coords[1], 1.5);

  // With z carried, the z scale of 3 applies (2 becomes 6), and every value of the point goes
  // through the arithmetic, so the -0 in x comes out as +0.
  geometry_t with_z = make_geometry(ovraGeometryPoint, {}, {-0.0, 1, 2}, true);
  apply_transform(with_z, t);
  EXPECT_EQ(with_z.coords, (std::vector<double>{0, 1, 6}));
  EXPECT_FALSE(std::signbit(with_z.coords[0]));
}

// x becomes 2x + 1 and y becomes 3y - 1. The third value of a point is z when z is carried and m
// otherwise; z becomes 10z + 5 and m becomes 100m + 7, so a 1 turns into 15 or 107. The
// coefficients of 1000 have no effect.
TEST(ApplyTransform, ThirdValueIsZOrMAndAPartialPointIsLeftAlone) {
  GeometryTransform t;
  t.x_scale = 2;
  t.x_translate = 1;
  t.y_scale = 3;
  t.y_translate = -1;
  t.z_scale = 10;
  t.z_translate = 5;
  t.m_scale = 100;
  t.m_translate = 7;
  t.xy_coefficient = 1000;  // never applied
  t.yx_coefficient = 1000;

  struct Case {
    bool has_z, has_m;
    std::vector<double> in, out;
  };
  // With xy only, {1, 1, 2, 2, 9} is the points (1, 1) and (2, 2), which give (3, 2) and (5, 5).
  // The trailing 9s are too few to make a full point, so they are left unchanged.
  const Case cases[] = {
      {false, false, {1, 1, 2, 2, 9}, {3, 2, 5, 5, 9}},
      {true, false, {1, 1, 1, 9, 9}, {3, 2, 15, 9, 9}},
      {false, true, {1, 1, 1, 9, 9}, {3, 2, 107, 9, 9}},
      {true, true, {1, 1, 1, 1, 9, 9, 9}, {3, 2, 15, 107, 9, 9, 9}},
  };
  for (const Case& c : cases) {
    geometry_t g = make_geometry(ovraGeometryMultipoint, {}, c.in, c.has_z, c.has_m);
    apply_transform(g, t);
    EXPECT_EQ(g.coords, c.out) << c.has_z << c.has_m;
  }
}

// ---- quantizing -------------------------------------------------------------------------------

TEST(QuantizeCoordinates, PartsBecomeRoundedDeltasTiesToEven) {
  // The unit context rounds half to even: 0.4, 0.6, 1.6 and 2.5 become 0, 1, 2 and 2. The second
  // point is then stored as its difference (2, 1) from the first, and the lengths are kept as
  // given.
  geometry_t g = make_geometry(ovraGeometryPolyline, {2}, {0.4, 0.6, 1.6, 2.5});
  quantize_coordinates(g, unit_context());
  EXPECT_EQ(g.coords, (std::vector<double>{0, 1, 2, 1}));
  EXPECT_EQ(g.lengths, (std::vector<std::int32_t>{2}));

  // Each part starts absolute; deltas come from rounded values, not rounded differences.
  geometry_t parts = make_geometry(ovraGeometryPolygon, {3, 1}, {0.5, 1.5, 1.4, 1.4, 2.6, -3.5, 10, 10});
  // The rounded points (0, 2), (1, 1) and (3, -4) form the first part and give deltas (1, -1) and
  // (2, -5). The one-point second part stays at (10, 10).
  quantize_coordinates(parts, unit_context());
  EXPECT_EQ(parts.coords, (std::vector<double>{0, 2, 1, -1, 2, -5, 10, 10}));
}

// The context doubles and shifts by (-20, -40) before rounding. (10.3, 20.6) becomes (0.6, 1.2)
// and rounds to (1, 1); (9, 21) becomes (-2, 2), a delta of (-3, 1).
TEST(QuantizeCoordinates, ContextTransformComesFirst) {
  InputQuantizationParameters input;
  input.xy_resolution = 0.5;
  input.x_false_origin = 10;
  input.y_false_origin = 20;
  QuantizationContext context;
  build_quantization_context(context, SpatialReference{}, input, Envelope{});
  geometry_t g = make_geometry(ovraGeometryMultipoint, {2}, {10.3, 20.6, 9.0, 21.0});
  quantize_coordinates(g, context);
  EXPECT_EQ(g.coords, (std::vector<double>{1, 1, -3, 1}));
}

// In a polyline, z is truncated toward zero and not delta-coded: 2.7 and -2.7 become 2 and -2, not
// a difference of -4.
TEST(QuantizeCoordinates, ZAndMAreTruncatedInPartsButRoundedInAPoint) {
  geometry_t line = make_geometry(ovraGeometryPolyline, {2}, {0, 0, 2.7, 0, 0, -2.7}, true);
  quantize_coordinates(line, unit_context());
  EXPECT_EQ(line.coords, (std::vector<double>{0, 0, 2, 0, 0, -2}));

  geometry_t point = make_geometry(ovraGeometryPoint, {}, {0.5, 1.5, 2.7, -2.5}, true, true);
  // A point rounds half to even instead: 0.5 to 0, 1.5 to 2, 2.7 to 3 and -2.5 to -2.
  quantize_coordinates(point, unit_context());
  EXPECT_EQ(point.coords, (std::vector<double>{0, 2, 3, -2}));

  // A point rounds only its one point; anything after it is truncated.
  geometry_t extra = make_geometry(ovraGeometryPoint, {}, {1.7, 1.7, 1.7, 1.7});
  quantize_coordinates(extra, unit_context());
  EXPECT_EQ(extra.coords, (std::vector<double>{2, 2, 1, 1}));
}

TEST(QuantizeCoordinates, EnvelopesAndPartlessGeometriesAreTruncated) {
  // The envelope's lengths are not walked, so they need not fit.
  geometry_t envelope = make_geometry(ovraGeometryEnvelope, {9}, {-2.7, 2.7, 1.5, -0.5});
  // An envelope is truncated toward zero with no deltas: -2.7, 2.7, 1.5 and -0.5 become -2, 2, 1
  // and 0.
  quantize_coordinates(envelope, unit_context());
  EXPECT_EQ(envelope.coords, (std::vector<double>{-2, 2, 1, 0}));

  // A polyline without parts is handled the same way: values are truncated, and 2.7 after 1.7
  // stays 2 instead of becoming a delta.
  geometry_t no_parts = make_geometry(ovraGeometryPolyline, {}, {1.7, -1.7, 2.7, 3.9});
  quantize_coordinates(no_parts, unit_context());
  EXPECT_EQ(no_parts.coords, (std::vector<double>{1, -1, 2, 3}));
}

TEST(QuantizeCoordinates, PartsThatDoNotFitTheCoordinatesAreInvalid) {
  struct Case {
    std::vector<std::int32_t> lengths;
    std::vector<double> coords;
  };
  // A part must start before the end of the coordinates and reach no further than it. Each case
  // breaks this in one way and throws invalid_argument.
  const Case cases[] = {
      {{2, 0}, {0, 0, 1, 1}},          // empty last part starts at the end
      {{-1}, {0, 0, 1, 1}},            // negative length
      {{3}, {0, 0, 1, 1}},             // reaches past the end
      {{1, 2}, {0, 0, 1, 1}},          // second part reaches past the end
      {{0}, {}},                       // starts at the end of nothing
      {{1, INT32_MAX}, {0, 0, 1, 1}},  // no overflow in the bounds check
  };
  // (Restoring takes decoded geometries, whose parts were checked as they were read: the value
  // codec's tests hold decoding to the same cases.)
  for (const Case& c : cases) {
    geometry_t g = make_geometry(ovraGeometryPolyline, c.lengths, c.coords);
    expect_failure<std::invalid_argument>([&] { quantize_coordinates(g, unit_context()); }, kInvalidGeometry);
  }
  // An empty part inside the coordinates is fine.
  geometry_t ok = make_geometry(ovraGeometryPolyline, {0, 2}, {1, 1, 3, 4});
  // The empty first part contributes nothing: (1, 1) stays absolute and (3, 4) becomes (2, 3).
  quantize_coordinates(ok, unit_context());
  EXPECT_EQ(ok.coords, (std::vector<double>{1, 1, 2, 3}));
}

TEST(QuantizeCoordinates, ValuesNoGridIntegerHoldsAreInvalid) {
  // NaN, the infinities and values of magnitude 2^63 or more cannot become a signed 64-bit grid
  // integer. Points, polylines and envelopes all refuse them with invalid_argument.
  for (const double bad : {kNaN, kInf, -kInf, 9223372036854775808.0, -1e19}) {
    for (const ovraGeometryType type : {ovraGeometryPoint, ovraGeometryPolyline, ovraGeometryEnvelope}) {
      geometry_t g = make_geometry(type, {2}, {0, 0, 1, bad});
      expect_failure<std::invalid_argument>([&] { quantize_coordinates(g, unit_context()); },
                                            kInvalidGeometry);
    }
  }
  // Nanodegrees of a coordinate far outside the earth overflow the grid too.
  QuantizationContext lossless;
  build_quantization_context(lossless, SpatialReference::WGS84(),
                             InputQuantizationParameters::WGS84_lossless(), Envelope{});
  // 1e11 degrees at a scale of 1e9 is 1e20, past the signed 64-bit limit of about 9.2e18.
  geometry_t far = make_geometry(ovraGeometryPoint, {}, {1e11, 0});
  expect_failure<std::invalid_argument>([&] { quantize_coordinates(far, lossless); }, kInvalidGeometry);

  // The bounds are -2^63, which fits, and 2^63 - 1024, the largest double below 2^63. Both pass
  // through unchanged.
  geometry_t edge = make_geometry(ovraGeometryPoint, {}, {-9223372036854775808.0, 9223372036854774784.0});
  quantize_coordinates(edge, unit_context());
  EXPECT_EQ(edge.coords[0], -9223372036854775808.0);
  EXPECT_EQ(edge.coords[1], 9223372036854774784.0);
}

// ---- restoring --------------------------------------------------------------------------------

TEST(RestoreCoordinates, RunningSumsOverXYOnlyThenTheTransform) {
  // After the sums, each value is transformed: x = 2*sum + 100, y = 2*sum and z = 10*z.
  GeometryTransform t;
  t.x_scale = 2;
  t.y_scale = 2;
  t.z_scale = 10;
  t.x_translate = 100;
  geometry_t g = make_geometry(ovraGeometryPolyline, {2, 2}, {1, 1, 5, 2, 9, 7, 1, 1, 1, 2, 2, 2}, true);
  restore_coordinates(g, t);
  // First part: (1,1,z5) (3,10,z7); the second starts over: (1,1,z1) (3,3,z2).
  EXPECT_EQ(g.coords, (std::vector<double>{102, 2, 50, 106, 20, 70, 102, 2, 10, 106, 6, 20}));
}

// Multipoints, polygons, envelopes and multipatches sum their parts, so (1, 2), (3, 4) restores as
// (1, 2), (4, 6). A point keeps its values as given.
TEST(RestoreCoordinates, WhichTypesSumTheirParts) {
  struct Case {
    ovraGeometryType type;
    std::vector<double> out;
  };
  const Case cases[] = {
      {ovraGeometryMultipoint, {1, 2, 4, 6}}, {ovraGeometryPolygon, {1, 2, 4, 6}},
      {ovraGeometryEnvelope, {1, 2, 4, 6}},   {ovraGeometryMultiPatch, {1, 2, 4, 6}},
      {ovraGeometryPoint, {1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    geometry_t g = make_geometry(c.type, {2}, {1, 2, 3, 4});
    restore_coordinates(g, GeometryTransform{});
    EXPECT_EQ(g.coords, c.out) << c.type;
  }
}

// A Null geometry is not restored, so the x scale of 5 is not applied and the raw grid values
// remain.
TEST(RestoreCoordinates, NullGeometryKeepsRawGridValues) {
  GeometryTransform t;
  t.x_scale = 5;
  geometry_t g = make_geometry(ovraGeometryNull, {7}, {1, 2, 3, 4});  // lengths not even checked
  restore_coordinates(g, t);
  EXPECT_EQ(g.coords, (std::vector<double>{1, 2, 3, 4}));
}

TEST(QuantizeAndRestore, RoundTripThroughTheWrittenTransform) {
  // The context quantizes, its transform is written as a header and read back, and restoring must
  // land within one grid cell of the original.
  InputQuantizationParameters input;
  input.xy_resolution = 0.001;
  input.x_false_origin = -400;
  input.y_false_origin = -400;
  input.z_resolution = 0.01;
  input.z_false_origin = -100;
  input.m_resolution = 0.5;
  QuantizationContext context;
  build_quantization_context(context, SpatialReference::WGS84(), input, Envelope{});

  const std::vector<double> original = {12.3456, -45.6789, 10.126, 3.2,  //
                                        12.3401, -45.6,    -2.333, 7.9,  //
                                        -120.5,  33.75,    0.004,  0.1};
  // The parts have two points and one point, with four values per point (x, y, z, m).
  geometry_t g = make_geometry(ovraGeometryPolygon, {2, 1}, original, true, true);
  quantize_coordinates(g, context);

  pb::Transform header;
  ASSERT_EQ(write_input_transform(context, &header), KG_OK);
  GeometryTransform back;
  read_output_transform(header, back);
  restore_coordinates(g, back);

  ASSERT_EQ(g.coords.size(), original.size());
  for (std::size_t i = 0; i < original.size(); ++i) {
    const std::size_t axis = i % 4;
    // x and y round to the grid, z and m are truncated toward the false origin.
    const double cell = axis < 2 ? 0.001 : axis == 2 ? 0.01 : 0.5;
    // The bound is half of 0.001 for x and y, and all of 0.01 or 0.5 for z and m. The 1e-9 of
    // slack covers floating error in the scaling and shifting.
    const double tolerance = axis < 2 ? cell / 2 + 1e-9 : cell + 1e-9;
    EXPECT_NEAR(g.coords[i], original[i], tolerance) << i;
  }
}

}  // namespace
}  // namespace lorengraph
