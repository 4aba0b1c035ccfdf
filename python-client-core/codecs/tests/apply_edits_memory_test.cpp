// An apply-edits answer must not make the decoder claim memory out of proportion to it:
// null arrays carry only a count, so they are held to a budget per answer, and an answer
// beyond it is refused with the decoder's error record and leaves nothing behind. Each
// answer is decoded in a child process whose address space is capped.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdlib>
#include <string>

#include "apply_edits_decoder.h"
#include "applyedits.pb.h"
#include "value_codec.h"

namespace lorengraph {
namespace {

namespace pb = ovraPBuffer::graph;

constexpr rlim_t kCap = rlim_t{256} << 20;

std::string hex_bytes(const char* hex) {
  std::string out;
  for (const char* p = hex; p[0] && p[1]; p += 2)
    out.push_back(static_cast<char>(std::stoi(std::string(p, 2), nullptr, 16)));
  return out;
}

// An answer whose entity adds of type T report `count` null identifiers.
std::string null_ids_answer(std::int64_t count) {
  pb::GraphApplyEditsResult r;
  (*r.mutable_entity_add_results())["T"].mutable_ids()->mutable_null_values()->set_count(count);
  return r.SerializeAsString();
}

// An answer of `arrays` identifiers, each an array of `count` nulls.
std::string nested_nulls_answer(int arrays, std::int64_t count) {
  pb::GraphApplyEditsResult r;
  auto* ids = (*r.mutable_entity_delete_results())["T"].mutable_ids()->mutable_any_values();
  for (int i = 0; i < arrays; ++i)
    ids->add_value()->mutable_array_value()->mutable_null_values()->set_count(count);
  return r.SerializeAsString();
}

std::size_t records(const GraphApplyEditsDecoder& d) {
  std::size_t n = 0;
  for (const auto& [name, results] : d.edit_results().entries()) {
    n += results.add_results.size() + results.update_results.size() + results.delete_results.size();
  }
  return n;
}

// Runs in the child: a decoder that already holds one result decodes `answer` under the
// cap; exits 0 when the outcome is `refused` (-3, the one result kept) or accepted as asked.
[[noreturn]] void decode_capped(const std::string& answer, bool refused) {
  const rlimit limit{kCap, kCap};
  if (setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(2);
  GraphApplyEditsDecoder d;
  if (!d.decode(null_ids_answer(1)).empty()) std::_Exit(3);
  const kg_error_t error = d.decode(answer);
  const bool ok = refused
                      ? error.error_code == -3 &&
                            error.error_message == "Error decoding ApplyEdits response!" && records(d) == 1
                      : error.empty() && records(d) > 1;
  std::_Exit(ok ? 0 : 1);
}

TEST(ApplyEditsDecoderMemory, NullsAreHeldToTheAnswersBudget) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer reserves more address space than the cap allows";
#endif
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::int64_t budget = null_budget_for_answer(null_ids_answer(kNullsPerAnswerFloor).size());
  const std::string at_budget = null_ids_answer(budget);
  ASSERT_EQ(null_budget_for_answer(at_budget.size()), budget);
  const struct {
    const char* name;
    std::string answer;
    bool refused;
  } cases[] = {
      // 16 bytes asking for 2^24 nulls: 2 GB decoded, 5.5 GB as Python results before.
      {"the 16-byte answer", hex_bytes("320e0a01541209220752050880808010"), true},
      {"one null array at the budget", at_budget, false},
      {"one null array past the budget", null_ids_answer(budget + 1), true},
      {"arrays within the budget one by one, not together", nested_nulls_answer(200, 60000), true},
      {"many small arrays within it", nested_nulls_answer(100, 100), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(decode_capped(c.answer, c.refused), ::testing::ExitedWithCode(0), "");
  }
}

}  // namespace
}  // namespace lorengraph
