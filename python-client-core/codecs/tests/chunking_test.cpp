// However a result stream is cut into chunks, and whether rows are pulled after every chunk
// or only at the end, the decoder hands out the same rows in the same order.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "decoder_run.h"
#include "stream_generator.h"

namespace lorengraph {
namespace {

using namespace test_streams;

constexpr int kStreams = 60;

std::vector<std::size_t> random_cuts(std::mt19937& rng, std::size_t size, std::size_t count) {
  std::vector<std::size_t> cuts;
  std::uniform_int_distribution<std::size_t> offset(1, size == 0 ? 1 : size);
  for (std::size_t i = 0; i < count; ++i) cuts.push_back(offset(rng));
  std::sort(cuts.begin(), cuts.end());
  return cuts;
}

// Cuts at every byte inside every multi-byte length prefix.
std::vector<std::size_t> cuts_inside_prefixes(const GeneratedStream& s) {
  std::vector<std::size_t> cuts;
  for (const auto& p : s.prefixes) {
    for (std::size_t i = 1; i < p.size; ++i) cuts.push_back(p.offset + i);
  }
  return cuts;
}

struct Way {
  const char* name;
  std::vector<std::string> chunks;
  Drain drain;
};

std::vector<Way> ways_to_cut(const GeneratedStream& s, std::mt19937& rng) {
  const std::vector<std::size_t> inside = cuts_inside_prefixes(s);
  return {
      {"one chunk", {s.bytes}, Drain::after_each_push},
      {"one byte per chunk", one_byte_chunks(s.bytes), Drain::after_each_push},
      {"a few random cuts", cut(s.bytes, random_cuts(rng, s.bytes.size(), 3)), Drain::after_each_push},
      {"many random cuts", cut(s.bytes, random_cuts(rng, s.bytes.size(), s.bytes.size() / 8)),
       Drain::after_each_push},
      {"random cuts, pulled at the end", cut(s.bytes, random_cuts(rng, s.bytes.size(), 5)), Drain::at_end},
      {"cuts inside length prefixes", cut(s.bytes, inside), Drain::after_each_push},
      {"cuts inside length prefixes, pulled at the end", cut(s.bytes, inside), Drain::at_end},
  };
}

TEST(Chunking, EveryCutGivesTheSameRows) {
  StreamGenerator generator(20240611);
  std::mt19937& rng = generator.rng();
  int multi_byte_prefixes = 0;
  for (int i = 0; i < kStreams; ++i) {
    const bool compressed = i % 2 == 1;
    const GeneratedStream s = generator.generate(compressed);
    SCOPED_TRACE("stream " + std::to_string(i) + (compressed ? ", compressed" : ""));
    multi_byte_prefixes += !cuts_inside_prefixes(s).empty();
    for (const Way& way : ways_to_cut(s, rng)) {
      for (const CellRoute route : kBothRoutes) {
        SCOPED_TRACE(std::string(way.name) + ", " + route_name(route));
        const DecodeRun run = run_decoder(way.chunks, way.drain, route);
        EXPECT_EQ(run.rows, s.rows);
        EXPECT_TRUE(run.error.empty()) << run.error.error_code << " " << run.error.error_message;
        EXPECT_EQ(run.violation, "");
      }
    }
  }
  EXPECT_GT(multi_byte_prefixes, kStreams / 4);  // the generator does exercise long prefixes
}

// A frame whose cell fails to decode ends the stream after the same rows however the bytes
// arrive: the rows of every sound frame before it, and its own whole rows before the bad cell.
TEST(Chunking, AFailingCellEndsTheStreamAfterTheSameRows) {
  StreamGenerator generator(20261212);
  std::mt19937& rng = generator.rng();
  pb::AnyValue bad_geometry = geometry_cell(2, {5}, {1, 1, 2, 2});  // 5 points, 2 given
  pb::AnyValue too_many_nulls;
  too_many_nulls.mutable_array_value()->mutable_null_values()->set_count(kMaxNullElements + 1);
  const std::pair<pb::AnyValue, const char*> failures[] = {
      {bad_geometry, "Invalid geometry."}, {too_many_nulls, "Null array count out of range."}};
  for (int i = 0; i < kStreams / 2; ++i) {
    const bool compressed = i % 2 == 1;
    GeneratedStream s = generator.generate(compressed);
    const std::size_t columns = s.columns;
    const auto& [bad_cell, message] = failures[i % 2];
    // One sound row, then a row whose last cell fails, then a row that must never appear.
    std::vector<pb::AnyValue> good(columns, int_cell(7)), bad(columns, int_cell(8));
    bad.back() = bad_cell;
    const Compression kind = compressed ? Compression::gzip : Compression::none;
    s.bytes +=
        framed_frame(frame({row(good), row(bad), row(good)}), kind) + framed_frame(frame({row(good)}), kind);
    s.rows.push_back(describe_row(std::vector<value_t>(columns, std::int64_t{7}).data(), columns));
    s.prefixes.clear();
    SCOPED_TRACE("stream " + std::to_string(i));
    for (const Way& way : ways_to_cut(s, rng)) {
      for (const CellRoute route : kBothRoutes) {
        SCOPED_TRACE(std::string(way.name) + ", " + route_name(route));
        const DecodeRun run = run_decoder(way.chunks, way.drain, route);
        EXPECT_EQ(run.rows, s.rows);
        EXPECT_EQ(run.error.error_code, -1);
        EXPECT_EQ(run.error.error_message, message);
        EXPECT_EQ(run.violation, "");
      }
    }
  }
}

}  // namespace
}  // namespace lorengraph
