// Mutated result streams, pushed in random chunks: the decoder never crashes or touches
// memory it does not own (the sanitizer build checks that), keeps its promises, fails only
// with its documented errors, and reaches the same outcome however the bytes are cut.
// Seeded, so a failure reproduces; the iteration that failed is printed.
#include <gtest/gtest.h>

#include <google/protobuf/stubs/logging.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "decoder_run.h"
#include "fuzz_seeds.h"

namespace lorengraph {
namespace {

using namespace test_streams;

constexpr int kIterations = 3000;
constexpr std::uint32_t kSeed = 4242;
constexpr std::size_t kMaxSize = 1u << 16;

class Mutator {
 public:
  explicit Mutator(std::uint32_t seed) : rng_(seed) {}

  std::size_t below(std::size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }

  void mutate(std::string& s, const std::vector<std::string>& seeds) {
    static const char kInteresting[] = {'\x00', '\x01', '\x7F', '\x80', '\xFF', '\x08', '\x12'};
    const std::size_t at = below(s.size() + 1);
    switch (below(8)) {
      case 0:  // flip a bit
        if (!s.empty()) s[below(s.size())] ^= static_cast<char>(1 << below(8));
        break;
      case 1:  // an interesting byte
        if (!s.empty()) s[below(s.size())] = kInteresting[below(sizeof kInteresting)];
        break;
      case 2: {  // insert random bytes
        std::string bytes;
        for (std::size_t n = 1 + below(8); n > 0; --n) bytes.push_back(static_cast<char>(below(256)));
        s.insert(at, bytes);
        break;
      }
      case 3:  // erase a range
        s.erase(at, 1 + below(16));
        break;
      case 4: {  // copy a slice of the stream elsewhere
        const std::size_t from = below(s.size());
        s.insert(at, s.substr(from, 1 + below(64)));
        break;
      }
      case 5: {  // splice in the tail of another stream
        const std::string& other = seeds[below(seeds.size())];
        s = s.substr(0, at) + other.substr(below(other.size()));
        break;
      }
      case 6:  // cut the stream short
        s.resize(at);
        break;
      default:  // a long varint
        s.insert(at, below(2) ? std::string("\xFF\xFF\xFF\xFF\x0F", 5) : std::string("\x80\x80\x80\x80\x80\x80", 6));
        break;
    }
    if (s.size() > kMaxSize) s.resize(kMaxSize);
  }

  std::vector<std::string> random_chunks(const std::string& s) {
    std::vector<std::size_t> cuts;
    const std::size_t typical = 1 + below(64);
    for (std::size_t at = 0; at < s.size(); at += 1 + below(2 * typical)) cuts.push_back(at);
    return cut(s, cuts);
  }

  std::mt19937& rng() { return rng_; }

 private:
  std::mt19937 rng_;
};

bool is_prefix(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  return a.size() <= b.size() && std::equal(a.begin(), a.end(), b.begin());
}

TEST(QueryDecoderFuzz, MutatedStreamsInRandomChunks) {
  const google::protobuf::LogSilencer quiet;  // the parser logs each string that is not UTF-8
  const std::vector<std::string> seeds = fuzz_seeds();
  Mutator m(kSeed);
  int failed_runs = 0;
  for (int i = 0; i < kIterations; ++i) {
    std::string input = seeds[m.below(seeds.size())];
    for (std::size_t n = 1 + m.below(4); n > 0; --n) m.mutate(input, seeds);

    // The native route in random chunks, the wire route in others: the same rows and the
    // same outcome, whatever the chunking. Only a date beyond nanosecond time points parts
    // them: the native route fails there, the wire route keeps the row.
    const DecodeRun a = run_decoder(m.random_chunks(input), Drain::after_each_push);
    const DecodeRun b = input.size() <= 512 && m.below(2)
                            ? run_decoder(one_byte_chunks(input), Drain::after_each_push, CellRoute::wire_cells)
                            : run_decoder(m.random_chunks(input), Drain::at_end, CellRoute::wire_cells);
    const std::string where = "iteration " + std::to_string(i);
    ASSERT_EQ(a.violation, "") << where;
    ASSERT_EQ(b.violation, "") << where;
    ASSERT_EQ(undocumented_error(a.error, input), "") << where;
    ASSERT_EQ(undocumented_error(b.error, input), "") << where;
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
