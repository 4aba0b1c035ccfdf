// A few bytes from the network must not make the decoder claim memory out of all proportion
// to them. Each stream is decoded in a child process whose address space is capped, so a
// runaway allocation shows up as "Out of memory!" instead of taking the machine down.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "decoder_run.h"
#include "stream_writer.h"

namespace lorengraph {
namespace {

using namespace test_streams;

constexpr rlim_t kBudget = rlim_t{1} << 30;  // far above what these streams need

// What decoding `stream` as one chunk may claim, and room for the copies of the stream that
// the test and the queue hold.
long peak_cap_kib(const std::string& stream) {
  const std::size_t budget =
      std::max(GraphQueryDecoder::kChunkMemoryFloor, GraphQueryDecoder::kChunkMemoryPerByte * stream.size());
  return static_cast<long>((budget + 4 * stream.size()) >> 10) + (16 << 10);
}

// Runs in the child: decodes `stream` under the budget and exits 0 when `accept` likes the
// outcome and the peak resident memory stayed under `peak_cap_kib`, 1 (printing both) when not.
// A line "<name>: <n> kB" of /proc/self/status, in KiB.
long status_kib(const char* name) {
  long kib = -1;
  if (FILE* f = std::fopen("/proc/self/status", "r")) {
    char line[256];
    const std::size_t length = std::strlen(name);
    while (std::fgets(line, sizeof line, f)) {
      if (std::strncmp(line, name, length) == 0 && line[length] == ':') {
        kib = std::strtol(line + length + 1, nullptr, 10);
        break;
      }
    }
    std::fclose(f);
  }
  return kib;
}

// Measures how far resident memory rises above where it is now: Linux keeps a high-water mark
// per process that writing 5 to clear_refs resets, so building the test's input does not count.
class PeakMemory {
 public:
  PeakMemory() {
    if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
      std::fputs("5", f);
      std::fclose(f);
    }
    baseline_ = status_kib("VmRSS");
  }
  long rise_kib() const { return status_kib("VmHWM") - baseline_; }

 private:
  long baseline_ = 0;
};

template <class Accept>
[[noreturn]] void decode_within_budget(const std::string& stream, Accept accept,
                                       CellRoute route = CellRoute::native_values,
                                       long peak_cap_kib = LONG_MAX) {
  const rlimit limit{kBudget, kBudget};
  if (setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(2);
  const PeakMemory memory;
  const DecodeRun run = run_decoder({stream}, Drain::after_each_push, route);
  const long peak = memory.rise_kib();
  if (accept(run) && peak < peak_cap_kib) std::_Exit(0);
  std::fprintf(stderr, "outcome: %zu rows, error %lld \"%s\", peak %ld KiB\n", run.rows.size(),
               static_cast<long long>(run.error.error_code), run.error.error_message.c_str(), peak);
  std::_Exit(1);
}

bool out_of_memory(const DecodeRun& run) {
  return run.error.error_code == -1 && run.error.error_message == "Out of memory!";
}

// `n` zero bytes as one gzip stream, fed to deflate piece by piece.
std::string gzip_of_zeros(std::uint64_t n) {
  z_stream z{};
  deflateInit2(&z, 1, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
  std::vector<unsigned char> zeros(1u << 20, 0);
  std::vector<unsigned char> out_buffer(1u << 16);
  std::string out;
  int status = Z_OK;
  while (status != Z_STREAM_END) {
    const std::uint64_t piece = std::min<std::uint64_t>(n, zeros.size());
    n -= piece;
    z.next_in = zeros.data();
    z.avail_in = static_cast<uInt>(piece);
    do {
      z.next_out = out_buffer.data();
      z.avail_out = static_cast<uInt>(out_buffer.size());
      status = deflate(&z, n == 0 ? Z_FINISH : Z_NO_FLUSH);
      out.append(reinterpret_cast<char*>(out_buffer.data()), out_buffer.size() - z.avail_out);
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  return out;
}

class DecoderMemory : public ::testing::Test {
 protected:
  void SetUp() override {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reserves more address space than the budget allows";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
  }
};

// The budget itself is no obstacle to ordinary streams.
TEST_F(DecoderMemory, OrdinaryStreamsFitTheBudget) {
  std::vector<pb::GraphQueryRow> rows;
  for (int i = 0; i < 1000; ++i) rows.push_back(row({int_cell(i), string_cell(std::string(100, 'x'))}));
  const std::string stream = framed(header({"i", "s"})) + framed_frame(frame(std::move(rows)));
  EXPECT_EXIT(decode_within_budget(stream, [](const DecodeRun& run) { return run.rows.size() == 1000; }),
              ::testing::ExitedWithCode(0), "");
}

// 6000 columns and 6000 empty rows, about 24 KB: the first row is already wrong.
TEST_F(DecoderMemory, ShortRowsUnderManyColumnsFailAsABadFrame) {
  const std::size_t n = 6000;
  pb::GraphQueryResultFrame f;
  for (std::size_t i = 0; i < n; ++i) f.add_rows();
  const std::string stream = framed(header(std::vector<std::string>(n, ""))) + framed(f);
  EXPECT_EXIT(decode_within_budget(stream,
                                   [](const DecodeRun& run) {
                                     return run.error.error_code == -3 &&
                                            run.error.error_message == "Error decoding result frame!";
                                   }),
              ::testing::ExitedWithCode(0), "");
}

// Four cells of about a dozen bytes each, every one an array of 2^24 nulls.
TEST_F(DecoderMemory, NullArraysDoNotOutgrowTheirStream) {
  pb::AnyValue nulls;
  nulls.mutable_array_value()->mutable_null_values()->set_count(1 << 24);
  const std::string stream =
      framed(header({"a", "b", "c", "d"})) + framed_frame(frame({row({nulls, nulls, nulls, nulls})}));
  ASSERT_LT(stream.size(), 128u);
  EXPECT_EXIT(decode_within_budget(
                  stream, [](const DecodeRun& run) { return run.error.error_message != "Out of memory!"; }),
              ::testing::ExitedWithCode(0), "");
}

// Compressed frames that hold nothing: a few bytes from the network must stay a few bytes,
// or end in "Out of memory!" within the chunk's budget, on either route.
void expect_out_of_memory_within_budget(const std::string& stream) {
  for (const CellRoute route : kBothRoutes) {
    SCOPED_TRACE(route_name(route));
    EXPECT_EXIT(decode_within_budget(stream, out_of_memory, route, peak_cap_kib(stream)),
                ::testing::ExitedWithCode(0), "");
  }
}

const std::string kZeroColumnHeader("\x12\x00\x28\x01", 4);  // a transform, compressed frames

TEST_F(DecoderMemory, MillionsOfEmptyRowsInAFewKilobytesOfGzip) {
  std::string empty_rows(std::size_t{64} << 20, '\0');
  for (std::size_t i = 0; i < empty_rows.size(); i += 2) empty_rows[i] = '\x12';
  const std::string packed = compress(empty_rows, Compression::gzip, 9);
  empty_rows = std::string();
  ASSERT_LT(packed.size(), 128u << 10);
  expect_out_of_memory_within_budget(framed(kZeroColumnHeader) + framed(packed));
}

TEST_F(DecoderMemory, AGibibyteOfZerosInAMegabyteOfGzip) {
  expect_out_of_memory_within_budget(framed(kZeroColumnHeader) +
                                     framed(gzip_of_zeros(std::uint64_t{1} << 30)));
}

// The wire route keeps a null array as its count until someone asks for the values.
[[noreturn]] void keep_null_array_within(const std::string& stream, long peak_cap_kib) {
  const rlimit limit{kBudget, kBudget};
  if (setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(2);
  const PeakMemory memory;
  GraphQueryDecoder decoder(CellRoute::wire_cells);
  decoder.push_buffer(stream);
  const bool row =
      decoder.next_row() && !decoder.has_error() && decoder.current_cells()[0].message != nullptr;
  std::_Exit(row && memory.rise_kib() < peak_cap_kib ? 0 : 1);
}

TEST_F(DecoderMemory, TheWireRouteKeepsNullArraysAsTheirCount) {
  pb::AnyValue nulls;
  nulls.mutable_array_value()->mutable_null_values()->set_count(1 << 24);
  const std::string stream = framed(header({"a"})) + framed_frame(frame({row({nulls})}));
  EXPECT_EXIT(keep_null_array_within(stream, 64 << 10), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace lorengraph
