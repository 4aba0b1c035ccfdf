// The tape a cell's check records, against the bytes it was recorded from: on hand-made and
// mutated cells, the check takes exactly the cells the bytes reader takes, and the values read
// back from the tape are those the bytes reader and the full parse build. Deterministic.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "cell_tape.h"
#include "mutator.h"
#include "test_support.h"
#include "value.pb.h"
#include "value_codec.h"
#include "value_text.h"

namespace lorengraph {
namespace {

namespace pb = ovraPBuffer::graph;
using cell_wire::CellTape;
using cell_wire::TapeEntry;
using cell_wire::TapeKind;
using testing::show;
using testing::show_geometry;

// Uses scales and an x translate that are not identity, so geometry output shows whether both
// routes applied restore_coordinates with the same transform; a z scale of 1e-3 also shows whether
// z was scaled.
DecodingContext transform_context() {
  DecodingContext context;
  context.output_transform.x_scale = 0.5;
  context.output_transform.y_scale = 0.25;
  context.output_transform.x_translate = 100;
  context.output_transform.z_scale = 1e-3;
  return context;
}

// The value of the tape's entries from `at` as show() shows it; `dates_fit` turns false when
// a date lies beyond a nanosecond time point (which native values refuse).
class TapeRenderer {
 public:
  // Holds references to the tape and the transform, so both must outlive the renderer; `at` is the
  // index of the cell's first entry.
  TapeRenderer(const CellTape& tape, std::size_t at, const GeometryTransform& transform)
      : tape_(tape), at_(at), transform_(transform) {}

  // Renders one value and advances `at_` past every entry it used. std::hexfloat prints doubles
  // and floats exactly, so a one-bit difference between routes fails the comparison.
  std::string value() {
    std::ostringstream out;
    out << std::hexfloat;
    const TapeEntry& e = *tape_.at(at_++);
    switch (e.kind) {
      case TapeKind::null: out << "null"; break;
      case TapeKind::no_array: out << "array(none)"; break;
      case TapeKind::text: {
        const std::string_view text(e.bytes, e.size);
        // The `ascii` flag recorded with the text must agree with a fresh UTF-8 classification of
        // the same bytes.
        EXPECT_EQ(e.ascii, cell_wire::utf8_kind(text) == cell_wire::Utf8::ascii);
        out << "string:" << text;
        break;
      }
      case TapeKind::blob: out << "blob:" << std::string_view(e.bytes, e.size); break;
      case TapeKind::uuid:
        out << "uuid:";
        // Each of the 16 uuid bytes is printed as an unsigned number followed by a dot.
        for (int i = 0; i < 16; ++i) out << static_cast<int>(static_cast<std::uint8_t>(e.bytes[i])) << ".";
        break;
      case TapeKind::single: out << "float:" << e.single; break;
      case TapeKind::real: out << "double:" << e.real; break;
      case TapeKind::integer: out << "int:" << e.integer; break;
      case TapeKind::boolean: out << "bool:" << (e.integer != 0); break;
      case TapeKind::date_time: {
        // An empty result means the milliseconds do not fit a nanosecond time point. The value
        // then prints as 0 and only clears `dates_fit_`, so rendering still reaches the end of the
        // cell.
        const auto tp = time_point_from_millis(e.integer);
        dates_fit_ = dates_fit_ && tp.has_value();
        out << "time:" << (tp ? tp->time_since_epoch().count() : 0);
        break;
      }
      case TapeKind::geometry: {
        geometry_t g;
        cell_wire::unpack_geometry(cell_wire::TapeGeometry::read(&e), g);
        // A geometry occupies kEntries consecutive entries, and the first was already consumed by
        // `at_++`, so the rest are skipped here.
        at_ += cell_wire::TapeGeometry::kEntries - 1;
        restore_coordinates(g, transform_);
        show_geometry(out, g);
        break;
      }
      case TapeKind::list:
        out << "array[";
        // A list entry's size counts its elements, and each element is rendered recursively, so
        // nested lists consume their own entries before the next sibling.
        for (std::uint32_t i = 0; i < e.size; ++i) out << value() << ",";
        out << "]";
        break;
    }
    return out.str();
  }
  std::size_t position() const { return at_; }
  bool dates_fit() const { return dates_fit_; }

 private:
  const CellTape& tape_;
  std::size_t at_;
  const GeometryTransform& transform_;
  bool dates_fit_ = true;
};

std::string serialized(const pb::AnyValue& m) { return m.SerializeAsString(); }

// Cells of the shapes the bytes route reads, and a few it leaves to the parse.
std::vector<std::string> seed_cells() {
  std::vector<std::string> seeds;
  pb::AnyValue m;
  // Clears `m` before handing out its primitive, so each seed holds exactly one set member.
  auto primitive = [&]() -> pb::PrimitiveValue& {
    m.Clear();
    return *m.mutable_primitive_value();
  };
  primitive().set_int_value(-12345678901);
  seeds.push_back(serialized(m));
  primitive().set_double_value(0.1);
  seeds.push_back(serialized(m));
  primitive().set_float_value(1.5f);
  seeds.push_back(serialized(m));
  primitive().set_float_int_value(-7);
  seeds.push_back(serialized(m));
  primitive().set_double_float_value(2.25f);
  seeds.push_back(serialized(m));
  primitive().set_double_int_value(1 << 20);
  seeds.push_back(serialized(m));
  primitive().set_bool_value(true);
  seeds.push_back(serialized(m));
  primitive().set_null_value(false);
  seeds.push_back(serialized(m));
  primitive().set_string_value("kaloren-0042");
  seeds.push_back(serialized(m));
  primitive().set_string_value("ünï €😀");
  seeds.push_back(serialized(m));
  primitive().set_uuid_value(std::string("0123456789abcdef"));
  seeds.push_back(serialized(m));
  primitive().set_blob_value(std::string("\0\1\2", 3));
  seeds.push_back(serialized(m));
  primitive().set_date_time_value(1700000000123);
  seeds.push_back(serialized(m));
  // These milliseconds exceed a nanosecond time point, so this seed yields the one date the native
  // reader refuses.
  primitive().set_date_time_value(253402300799999);  // beyond a nanosecond time point
  seeds.push_back(serialized(m));
  {
    auto* g = primitive().mutable_geometry_value();
    g->set_geometry_type(ovraPBuffer::OvraTypes::ovraGeometryTypePolyline);
    auto* d = g->mutable_default_geometry();
    d->set_has_z(true);
    for (const int l : {2, 1}) d->add_lengths(l);
    // has_z with parts of 2 and 1 points gives 3 xyz points, which is exactly 9 coordinates; the
    // -5 puts a negative value on the grid.
    for (const int c : {1, 2, 3, 4, -5, 6, 7, 8, 9}) d->add_coords(c);
    seeds.push_back(serialized(m));
  }
  m.Clear();
  // A primitive with no member set.
  m.mutable_primitive_value();
  seeds.push_back(serialized(m));
  m.Clear();
  for (const std::int64_t v : {1, -2, 300000}) m.mutable_array_value()->mutable_int_values()->add_value(v);
  seeds.push_back(serialized(m));
  m.Clear();
  for (const char* s : {"red", "", "grün"}) m.mutable_array_value()->mutable_string_values()->add_value(s);
  seeds.push_back(serialized(m));
  m.Clear();
  for (const double v : {0.5, -1e300}) m.mutable_array_value()->mutable_double_values()->add_value(v);
  seeds.push_back(serialized(m));
  m.Clear();
  for (const bool v : {true, false}) m.mutable_array_value()->mutable_bool_values()->add_value(v);
  seeds.push_back(serialized(m));
  m.Clear();
  // 32 bytes, so two 16-byte uuids.
  m.mutable_array_value()->set_uuid_values(std::string(32, 'u'));
  seeds.push_back(serialized(m));
  m.Clear();
  for (const std::int64_t v : {0ll, 1700000000000ll})
    m.mutable_array_value()->mutable_date_time_values()->add_value(v);
  seeds.push_back(serialized(m));
  m.Clear();
  {
    // A mixed array: an int cell, an empty cell and a nested float array.
    auto* cells = m.mutable_array_value()->mutable_any_values();
    cells->add_value()->mutable_primitive_value()->set_int_value(4);
    cells->add_value();
    auto* inner = cells->add_value()->mutable_array_value()->mutable_float_values();
    inner->add_value(0.5f);
    seeds.push_back(serialized(m));
  }
  m.Clear();
  m.mutable_object_value();  // left to the parse
  seeds.push_back(serialized(m));
  return seeds;
}

struct Tally {
  int taken = 0, refused = 0, dates_beyond = 0;
};

void compare(const std::string& bytes, Tally& tally) {
  const DecodingContext context = transform_context();
  CellTape tape;
  // A null entry placed before the cell makes `start` 1, so the check must append after existing
  // entries rather than assume an empty tape.
  tape.push(TapeKind::null, 0);  // a cell's tape follows the cells before it
  const std::size_t start = tape.size();
  const bool recorded = cell_wire::record_cell(bytes, tape);
  value_t native;
  const bool read = cell_wire::read_native_value(bytes, context, native);
  if (!recorded) {
    // A refused cell must add no entries, and the bytes reader must refuse it as well.
    EXPECT_EQ(tape.size(), start) << "a refused cell leaves the tape as it was";
    EXPECT_FALSE(read) << "the bytes reader takes a cell the check refused";
    ++tally.refused;
    return;
  }
  ++tally.taken;
  TapeRenderer renderer(tape, start, context.output_transform);
  const std::string from_tape = renderer.value();
  // Rendering must consume the cell's entries exactly, no fewer and no more.
  EXPECT_EQ(renderer.position(), tape.size()) << "the cell's tape is read to its end";
  // Dates past the nanosecond range are taken by the check but refused by the native reader, so
  // the cell is counted and not compared.
  if (!renderer.dates_fit()) {
    EXPECT_FALSE(read) << "native values hold no date beyond a time point";
    ++tally.dates_beyond;
    return;
  }
  ASSERT_TRUE(read) << "the check took a cell the bytes reader refuses";
  // The tape must render the same text as both the bytes reader and the full parse.
  EXPECT_EQ(from_tape, show(native));
  pb::AnyValue parsed;
  ASSERT_TRUE(parsed.ParseFromString(bytes)) << "the check took a cell the parse refuses";
  // A separate non-const context for the parse, built the same way, so the parse starts from the
  // same state as the bytes reader.
  DecodingContext parse_context = transform_context();
  EXPECT_EQ(from_tape, show(decode_any_value(parse_context, parsed)));
}

TEST(CellTape, RecordsWhatTheBytesHold) {
  Tally tally;
  for (const std::string& cell : seed_cells()) compare(cell, tally);
  // Among the seeds, only the object is refused and only the 253402300799999 date overflows.
  EXPECT_EQ(tally.refused, 1);  // the object
  EXPECT_EQ(tally.dates_beyond, 1);
}

TEST(CellTape, MutatedCellsAgreeWithTheBytesReaderAndTheParse) {
  const std::vector<std::string> seeds = seed_cells();
  // The fixed seed makes every run produce the same inputs, so a failure reproduces.
  testing::Mutator mutator(20260530);
  Tally tally;
  for (int i = 0; i < 20000; ++i) {
    compare(mutator.mutate(seeds, 3), tally);
    // Stops at the first failure, so the report names a single input.
    if (::testing::Test::HasFailure()) break;
  }
  // Both outcomes are common enough to mean something.
  EXPECT_GT(tally.taken, 2000);
  EXPECT_GT(tally.refused, 2000);
}

// The polygon's one part claims 3 xy points but there are only 4 coordinates. The check refuses it
// without touching the tape; with the length set to 2 the coordinates fit exactly and the geometry
// takes kEntries entries.
TEST(CellTape, PartsThatDoNotFitAreRefusedWhereTheBytesAreRead) {
  pb::AnyValue m;
  auto* g = m.mutable_primitive_value()->mutable_geometry_value();
  g->set_geometry_type(ovraPBuffer::OvraTypes::ovraGeometryTypePolygon);
  auto* d = g->mutable_default_geometry();
  d->add_lengths(3);
  for (const int c : {1, 2, 3, 4}) d->add_coords(c);
  CellTape tape;
  EXPECT_FALSE(cell_wire::record_cell(m.SerializeAsString(), tape));
  EXPECT_EQ(tape.size(), 0u);
  d->set_lengths(0, 2);
  EXPECT_TRUE(cell_wire::record_cell(m.SerializeAsString(), tape));
  EXPECT_EQ(tape.size(), cell_wire::TapeGeometry::kEntries);
}

}  // namespace
}  // namespace lorengraph
