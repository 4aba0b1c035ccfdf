/*
 * Makes fuzz inputs by editing copies of seed byte strings, with every random choice drawn from
 * one mt19937 owned by the Mutator. mutate copies a seed chosen by pick and applies 1 to max_edits
 * calls of edit. edit draws an edit kind from kDraws and positions from below; some kinds pull
 * stretches or tails from other seeds. Because all draws share engine_, the order of calls fixes
 * the output: the same seed and the same call sequence give the same bytes.
 */
#include "mutator.h"

#include <iterator>

namespace lorengraph::testing {

namespace {

enum class Edit {
  flip_bit,
  interesting_byte,
  random_byte,
  insert_bytes,
  erase,
  truncate,
  repeat_own_stretch,
  insert_seed_stretch,
  splice_seed_tail,
  append_seed,
  long_varint,
};

// In-place edits three times as often as the others.
constexpr Edit kDraws[] = {
    Edit::flip_bit,         Edit::flip_bit,           Edit::flip_bit,
    Edit::interesting_byte, Edit::interesting_byte,   Edit::interesting_byte,
    Edit::random_byte,      Edit::insert_bytes,       Edit::erase,
    Edit::truncate,         Edit::repeat_own_stretch, Edit::insert_seed_stretch,
    Edit::splice_seed_tail, Edit::append_seed,        Edit::long_varint,
};

// Bytes that end or continue varints, and common tags of length-delimited and varint fields.
constexpr unsigned char kInteresting[] = {0x00, 0x01, 0x7F, 0x80, 0xFF, 0x08, 0x12, 0x0A};

}  // namespace

// below(0) returns 0 without drawing from the engine, so callers that index into bytes must first
// check that bytes is not empty.
std::size_t Mutator::below(std::size_t n) {
  return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(engine_);
}

std::uint64_t Mutator::any() { return std::uniform_int_distribution<std::uint64_t>()(engine_); }

// Requires a non-empty seeds vector, because below(0) yields index 0.
const std::string& Mutator::pick(const std::vector<std::string>& seeds) { return seeds[below(seeds.size())]; }

void Mutator::edit(std::string& bytes, const std::vector<std::string>& seeds) {
  // at ranges over [0, size], so inserts can land after the last byte. For example, a 10-byte
  // input gives at from 0 to 10.
  const std::size_t at = below(bytes.size() + 1);
  // kDraws has 15 entries. flip_bit and interesting_byte each fill 3 of them, so each is drawn
  // 3/15 = 1/5 of the time, and every other kind 1/15.
  switch (kDraws[below(std::size(kDraws))]) {
    case Edit::flip_bit:
      // below(8) picks one of the eight bits of one byte to toggle.
      if (!bytes.empty()) bytes[below(bytes.size())] ^= static_cast<char>(1u << below(8));
      break;
    case Edit::interesting_byte:
      if (!bytes.empty())
        bytes[below(bytes.size())] = static_cast<char>(kInteresting[below(std::size(kInteresting))]);
      break;
    case Edit::random_byte:
      if (!bytes.empty()) bytes[below(bytes.size())] = random_byte();
      break;
    case Edit::insert_bytes:
      // Inserts 1 to 8 random bytes, all at the same position, so each new byte goes in front of
      // the ones inserted before it.
      for (std::size_t n = 1 + below(8); n > 0; --n) bytes.insert(at, 1, random_byte());
      break;
    case Edit::erase:
      // std::string::erase clamps the count at the end, so near the end fewer than 1 + below(16)
      // bytes go. When at equals the size, nothing is erased.
      if (at < bytes.size()) bytes.erase(at, 1 + below(16));
      break;
    // When at equals the size, the input is left whole; when at is 0, it becomes empty.
    case Edit::truncate: bytes.resize(at); break;
    case Edit::repeat_own_stretch: {  // as a repeated field would
      // A start equal to the size gives an empty stretch, and substr clamps the length. The
      // insertion point is drawn anew rather than taken from at.
      const std::string stretch = bytes.substr(below(bytes.size() + 1), 1 + below(64));
      bytes.insert(below(bytes.size() + 1), stretch);
      break;
    }
    case Edit::insert_seed_stretch: {  // a misplaced field
      const std::string& other = pick(seeds);
      // As above, the piece of the other seed may be empty or shorter than 1 + below(32).
      bytes.insert(at, other.substr(below(other.size() + 1), 1 + below(32)));
      break;
    }
    case Edit::splice_seed_tail: {
      const std::string& other = pick(seeds);
      // Keeps the input up to at and replaces the rest with the other seed from a random offset,
      // possibly with nothing.
      bytes = bytes.substr(0, at) + other.substr(below(other.size() + 1));
      break;
    }
    case Edit::append_seed: bytes += pick(seeds); break;
    case Edit::long_varint:
      bytes.insert(
          at, below(2) ? std::string("\xFF\xFF\xFF\xFF\x0F", 5) : std::string("\x80\x80\x80\x80\x80\x80", 6));
      break;
  }
}

std::string Mutator::mutate(const std::vector<std::string>& seeds, std::size_t max_edits) {
  std::string bytes = pick(seeds);
  // Makes 1 to max_edits edits. A max_edits of 0 still gives one edit, because below(0) is 0.
  for (std::size_t n = 1 + below(max_edits); n > 0; --n) edit(bytes, seeds);
  return bytes;
}

std::string Mutator::random_bytes(std::size_t max_size) {
  // The length is drawn from 0 to max_size inclusive.
  std::string bytes(below(max_size + 1), '\0');
  for (char& b : bytes) b = random_byte();
  return bytes;
}

}  // namespace lorengraph::testing
