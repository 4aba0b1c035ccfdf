/*
 * Builds a fixed query result stream in memory for benchmarks, as a plain variant and a gzip
 * variant carrying the same rows. A seeded splitmix64 generator drives every random choice. Rows
 * are drawn in index order, one frame at a time, so a given seed always yields the same bytes.
 * Each frame is serialized once, then appended both as it is and compressed, each behind the
 * framing prefix from `test_streams::framed`. Only the header differs between the two variants, in
 * its `frames_compressed` flag. `cut_into_chunks` then splits a finished stream into fixed-size
 * views.
 */
#include "benchmark_stream.h"

#include <array>
#include <cmath>
#include <stdexcept>

#include "query.pb.h"
#include "stream_writer.h"

namespace pb = ovraPBuffer::graph;

namespace lorengraph::bench {

namespace {

// Result geometries travel as grid units of a nanodegree, shifted so that they stay positive.
constexpr double kGridScale = 1e-9;
// Coordinates minus this offset are what gets quantized; for example x = -100 gives (-100 + 400) /
// 1e-9 = 3e11 grid units.
constexpr double kGridTranslate = -400;

// The order of these names matches the order in which `add_row` appends cells, so column i of the
// header describes cell i of each row.
const std::array<const char*, 8> kColumns = {"id",    "score", "name",    "active",
                                             "shape", "uid",   "updated", "tags"};
const std::array<const char*, 8> kSyllables = {"ka", "lo", "ren", "mi", "tas", "vel", "do", "ran"};
const std::array<const char*, 6> kTags = {"red", "green", "road", "river", "rail", "bridge"};

// splitmix64: tiny, and the same sequence on every platform and compiler.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  // Each call advances the state by a fixed odd step and then mixes it, so the output depends only
  // on the seed and the number of earlier calls.
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // `n` must be nonzero; every caller passes a positive constant or a container size.
  std::uint64_t below(std::uint64_t n) { return next() % n; }
  // Keeps the top 53 bits and scales them by 2^-53, giving a double in [0, 1).
  double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

 private:
  std::uint64_t state_;
};

pb::PrimitiveValue* primitive(pb::GraphQueryRow* row) { return row->add_values()->mutable_primitive_value(); }

// Joins 2 to 5 syllables, then appends "-" and a number from 0 to 999, giving names such as
// "kaloren-42".
std::string short_name(Random& random) {
  std::string name;
  const std::uint64_t parts = 2 + random.below(4);
  for (std::uint64_t i = 0; i < parts; ++i) name += kSyllables[random.below(kSyllables.size())];
  return name + "-" + std::to_string(random.below(1000));
}

// One path of 4 to 8 points near a random place; first point absolute, then deltas.
void add_polyline(Random& random, pb::GeometryValue* geometry) {
  geometry->set_geometry_type(ovraPBuffer::OvraTypes::ovraGeometryTypePolyline);
  auto* shape = geometry->mutable_default_geometry();
  // `below(5)` gives 0..4, so each path has 4 to 8 points and a single part length.
  const int points = 4 + static_cast<int>(random.below(5));
  shape->add_lengths(static_cast<std::uint32_t>(points));
  // The start lies in x ∈ [-120, -60), y ∈ [30, 50); each step then moves it by less than ±0.005.
  double x = -120 + random.unit() * 60, y = 30 + random.unit() * 20;
  std::int64_t previous_x = 0, previous_y = 0;
  for (int i = 0; i < points; ++i) {
    x += (random.unit() - 0.5) * 0.01;
    y += (random.unit() - 0.5) * 0.01;
    // Rounds to the nearest grid unit using the same scale and translate that the header
    // announces.
    const auto qx = static_cast<std::int64_t>(std::nearbyint((x - kGridTranslate) / kGridScale));
    const auto qy = static_cast<std::int64_t>(std::nearbyint((y - kGridTranslate) / kGridScale));
    // Both previous values start at 0, so the first pair written is the absolute position and
    // every later pair is a delta.
    shape->add_coords(qx - previous_x);
    shape->add_coords(qy - previous_y);
    previous_x = qx;
    previous_y = qy;
  }
}

void add_row(Random& random, std::size_t index, pb::GraphQueryRow* row) {
  // The id column is 1e9 + 37 × index, which is distinct for every row and needs no draw from
  // `random`.
  primitive(row)->set_int_value(1000000000 + static_cast<std::int64_t>(index) * 37);
  primitive(row)->set_double_value(random.unit() * 1000);
  // Rows 7, 27, 47 and so on get a null name, one row in every 20.
  if (index % 20 == 7) {
    primitive(row)->set_null_value(false);
  } else {
    primitive(row)->set_string_value(short_name(random));
  }
  primitive(row)->set_bool_value(random.below(2) == 1);
  // Rows 3, 13, 23 and so on carry a polyline, one in ten; all other rows get a null shape cell,
  // so the column count stays at eight.
  if (index % 10 == 3) {
    add_polyline(random, primitive(row)->mutable_geometry_value());
  } else {
    primitive(row)->set_null_value(false);
  }
  std::string uuid(16, '\0');
  for (char& byte : uuid) byte = static_cast<char>(random.below(256));
  // Overwrites the high nibble of byte 6 and the top two bits of byte 8, leaving 122 random bits.
  uuid[6] = static_cast<char>((uuid[6] & 0x0F) | 0x40);  // version 4
  uuid[8] = static_cast<char>((uuid[8] & 0x3F) | 0x80);  // RFC 4122 variant
  primitive(row)->set_uuid_value(uuid);
  primitive(row)->set_date_time_value(1700000000000 +
                                      static_cast<std::int64_t>(random.below(31536000000ull)));
  auto* tags = row->add_values()->mutable_array_value();
  // Rows whose index is divisible by 3 get two string tags; the others get three integers below
  // 100000.
  if (index % 3 == 0) {
    auto* strings = tags->mutable_string_values();
    for (int i = 0; i < 2; ++i) strings->add_value(kTags[random.below(kTags.size())]);
  } else {
    auto* ints = tags->mutable_int_values();
    for (int i = 0; i < 3; ++i) ints->add_value(static_cast<std::int64_t>(random.below(100000)));
  }
}

// The transform must match `kGridScale` and `kGridTranslate`, or readers would place the
// coordinates that `add_polyline` quantized in the wrong spot.
std::string header_bytes(bool compressed) {
  pb::GraphQueryResultHeader header;
  auto* transform = header.mutable_transform();
  auto* scale = transform->mutable_scale();
  scale->set_xscale(kGridScale);
  scale->set_yscale(kGridScale);
  scale->set_zscale(1e-5);
  scale->set_mscale(1e-5);
  transform->mutable_translate()->set_xtranslate(kGridTranslate);
  transform->mutable_translate()->set_ytranslate(kGridTranslate);
  for (const char* name : kColumns) header.add_field_names(name);
  header.set_frames_compressed(compressed);
  return header.SerializeAsString();
}

}  // namespace

ResultStream build_result_stream(const ResultStreamShape& shape) {
  // With zero rows per frame, `first` would never advance and the loop would not end.
  if (shape.rows_per_frame == 0) throw std::invalid_argument("rows_per_frame must be positive");
  ResultStream stream;
  stream.columns = kColumns.size();
  stream.plain += test_streams::framed(header_bytes(false));
  stream.gzip += test_streams::framed(header_bytes(true));
  Random random(shape.seed);
  pb::GraphQueryResultFrame frame;
  // Rows are grouped into frames of `rows_per_frame`, and the last frame may be shorter; for
  // example, 2500 rows at 1000 per frame give frames of 1000, 1000 and 500. Zero rows yields the
  // header alone with `frames` = 0.
  for (std::size_t first = 0; first < shape.rows; first += shape.rows_per_frame) {
    // The frame object is reused, so it must be cleared before new rows are added.
    frame.Clear();
    for (std::size_t i = first; i < shape.rows && i < first + shape.rows_per_frame; ++i) {
      add_row(random, i, frame.add_rows());
    }
    // Serializing each frame once and appending it to both variants keeps the plain and gzip rows
    // identical.
    const std::string bytes = frame.SerializeAsString();
    stream.plain += test_streams::framed(bytes);
    stream.gzip += test_streams::framed(test_streams::compress(bytes, test_streams::Compression::gzip));
    ++stream.frames;
  }
  stream.rows = shape.rows;
  return stream;
}

// `size` must be positive, or `at` never advances. The views point into `stream`'s storage, so
// that storage must outlive them.
std::vector<std::string_view> cut_into_chunks(std::string_view stream, std::size_t size) {
  std::vector<std::string_view> chunks;
  for (std::size_t at = 0; at < stream.size(); at += size) chunks.push_back(stream.substr(at, size));
  return chunks;
}

}  // namespace lorengraph::bench
