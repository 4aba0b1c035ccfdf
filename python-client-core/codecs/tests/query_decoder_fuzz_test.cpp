// Mutated result streams, pushed in random chunks: the decoder never crashes or touches
// memory it does not own (the sanitizer build checks that), keeps its promises, fails only
// with its documented errors, and reaches the same outcome however the bytes are cut.
// Seeded, so a failure reproduces; the iteration that failed is printed.
#include <gtest/gtest.h>

#include <google/protobuf/stubs/logging.h>

#include <algorithm>
#include <string>
#include <vector>

#include "decoder_run.h"
#include "fuzz_seeds.h"
#include "mutator.h"
#include "whole_frame_decoder.h"

namespace lorengraph {
namespace {

using namespace test_streams;
using testing::Mutator;

constexpr int kIterations = 3000;
constexpr std::uint32_t kSeed = 4242;
constexpr std::size_t kMaxSize = 1u << 16;

// The input cut where a network might cut it: pieces of about one typical size.
std::vector<std::string> random_chunks(Mutator& m, const std::string& s) {
  std::vector<std::size_t> cuts;
  const std::size_t typical = 1 + m.below(64);
  for (std::size_t at = 0; at < s.size(); at += 1 + m.below(2 * typical)) cuts.push_back(at);
  return cut(s, cuts);
}

bool is_prefix(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  return a.size() <= b.size() && std::equal(a.begin(), a.end(), b.begin());
}

TEST(QueryDecoderFuzz, MutatedStreamsInRandomChunks) {
  const google::protobuf::LogSilencer quiet;  // the parser logs each string that is not UTF-8
  const std::vector<std::string> seeds = fuzz_seeds();
  Mutator m(kSeed);
  int failed_runs = 0;
  for (int i = 0; i < kIterations; ++i) {
    std::string input = m.mutate(seeds, 4);
    if (input.size() > kMaxSize) input.resize(kMaxSize);

    // The native route in random chunks, the wire route in others: the same rows and the
    // same outcome, whatever the chunking. Only a date beyond nanosecond time points parts
    // them: the native route fails there, the wire route keeps the row. Both read plain
    // cells from the bytes; the native route must match its frames parsed whole.
    const DecodeRun a = run_decoder(random_chunks(m, input), Drain::after_each_push);
    WholeFrameDecoder whole_frames(CellRoute::native_values);
    const DecodeRun parsed = run_decoder(whole_frames, {input}, Drain::at_end);
    const DecodeRun b =
        input.size() <= 512 && m.below(2)
            ? run_decoder(one_byte_chunks(input), Drain::after_each_push, CellRoute::wire_cells)
            : run_decoder(random_chunks(m, input), Drain::at_end, CellRoute::wire_cells);
    const std::string where = "iteration " + std::to_string(i);
    ASSERT_EQ(a.violation, "") << where;
    ASSERT_EQ(b.violation, "") << where;
    ASSERT_EQ(undocumented_error(a.error, input), "") << where;
    ASSERT_EQ(undocumented_error(b.error, input), "") << where;
    ASSERT_TRUE(same_error(a.error, parsed.error))
        << where << ": " << a.error.error_message << " / " << parsed.error.error_message;
    ASSERT_EQ(a.rows, parsed.rows) << where;
    if (a.error.error_message.rfind("date_time_value", 0) == 0) {
      ASSERT_TRUE(is_prefix(a.rows, b.rows)) << where;
      ++failed_runs;
      continue;
    }
    ASSERT_TRUE(same_error(a.error, b.error))
        << where << ": " << a.error.error_message << " / " << b.error.error_message;
    ASSERT_EQ(a.rows, b.rows) << where;
    failed_runs += !a.error.empty();
  }
  // The mutations reach both the failures and the healthy paths.
  EXPECT_GT(failed_runs, kIterations / 10);
  EXPECT_LT(failed_runs, kIterations * 9 / 10);
}

}  // namespace
}  // namespace lorengraph
