// Seeded mutations of wire bytes for the fuzz tests of every decoder: the same seed gives the
// same inputs on every platform's standard library, so a failing iteration reproduces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace lorengraph::testing {

class Mutator {
 public:
  explicit Mutator(std::uint32_t seed) : engine_(seed) {}

  // Uniform in [0, n); 0 when n is 0.
  std::size_t below(std::size_t n);
  // Any 64-bit value.
  std::uint64_t any();
  // One of `seeds` (which must not be empty).
  const std::string& pick(const std::vector<std::string>& seeds);

  // One edit of `bytes`. Edits in place, which keep every length prefix intact and so reach
  // past the parser, are drawn most often; the others insert, erase, cut short, repeat a
  // stretch of the input or of a seed, splice in a seed's tail, append a whole seed (parsers
  // merge the two) or insert an over-long varint.
  void edit(std::string& bytes, const std::vector<std::string>& seeds);
  // A copy of one seed with 1 to `max_edits` edits.
  std::string mutate(const std::vector<std::string>& seeds, std::size_t max_edits);
  // Up to `max_size` random bytes.
  std::string random_bytes(std::size_t max_size);

  std::mt19937& engine() { return engine_; }

 private:
  char random_byte() { return static_cast<char>(below(256)); }

  std::mt19937 engine_;
};

}  // namespace lorengraph::testing
