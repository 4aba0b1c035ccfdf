#include "frame_adds.h"

#include <algorithm>
#include <climits>

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/message_lite.h>
#include <google/protobuf/wire_format_lite.h>

#include "length_prefix.h"

namespace lorengraph {

namespace {

using google::protobuf::internal::WireFormatLite;
using google::protobuf::io::CodedOutputStream;

std::size_t varint_size(std::size_t n) { return CodedOutputStream::VarintSize64(n); }

// Blocks start small, for types with few objects, and double up to this size.
constexpr std::size_t kFirstBlockSize = 1024;
constexpr std::size_t kLargestBlockSize = 65536;

// The runtime serializes no message larger than this.
constexpr std::size_t kLargestMessage = INT_MAX;

// The tag of a length-delimited field.
char tag(int field_number) { return static_cast<char>((field_number << 3) | 2); }

// A length-delimited field of `size` bytes, tag and length included.
std::size_t delimited_size(std::size_t size) { return 1 + varint_size(size) + size; }

// Only frames a length prefix can carry are written, so every size inside one fits 32 bits.
void append_field_header(std::string& out, int field_number, std::size_t size) {
  out.push_back(tag(field_number));
  append_length_prefix(out, static_cast<std::uint32_t>(size));
}

// A map entry: the key (field 1) and the value message (field 2), both always written.
std::size_t entry_size(const std::string& key, const ByteBlocks& value) {
  return delimited_size(key.size()) + delimited_size(value.size());
}

}  // namespace

std::uint8_t* ByteBlocks::extend(std::size_t size) {
  if (blocks_.empty() || blocks_.back().capacity - blocks_.back().used < size) {
    const std::size_t next =
        blocks_.empty() ? kFirstBlockSize : std::min(2 * blocks_.back().capacity, kLargestBlockSize);
    const std::size_t capacity = std::max(next, size);
    blocks_.push_back(Block{std::unique_ptr<std::uint8_t[]>(new std::uint8_t[capacity]), 0, capacity});
  }
  Block& block = blocks_.back();
  std::uint8_t* room = block.bytes.get() + block.used;
  block.used += size;
  size_ += size;
  return room;
}

void ByteBlocks::append_to(std::string& out) const {
  for (const Block& block : blocks_) out.append(reinterpret_cast<const char*>(block.bytes.get()), block.used);
}

void FrameAdds::append_element(ByteBlocks& list, const google::protobuf::MessageLite& element) {
  const std::size_t size = element.ByteSizeLong();
  if (size > kLargestMessage) {
    oversized_ = true;
    return;
  }
  std::uint8_t* out = list.extend(delimited_size(size));
  *out++ = static_cast<std::uint8_t>(tag(1));
  out = CodedOutputStream::WriteVarint64ToArray(size, out);
  element.SerializeWithCachedSizesToArray(out);
}

std::size_t FrameAdds::field_size() const {
  if (oversized_) return kLargestMessage + 1;
  if (entities_.empty() && relationships_.empty()) return 0;
  return delimited_size(entities_.size() + relationships_.size());
}

void FrameAdds::append_field(std::string& out) const {
  if (entities_.empty() && relationships_.empty()) return;
  append_field_header(out, 1, entities_.size() + relationships_.size());
  entities_.append(out);
  relationships_.append(out);
}

ByteBlocks& FrameAdds::TypeMap::list(const std::string& type_name) {
  const auto [position, added] = index_.try_emplace(type_name, entries_.size());
  if (added) entries_.push_back(Entry{type_name, {}});
  return entries_[position->second].elements;
}

std::size_t FrameAdds::TypeMap::size() const {
  std::size_t total = 0;
  for (const Entry& e : entries_) total += delimited_size(entry_size(e.type_name, e.elements));
  return total;
}

void FrameAdds::TypeMap::append(std::string& out) const {
  for (const Entry& e : entries_) {
    append_field_header(out, field_number_, entry_size(e.type_name, e.elements));
    append_field_header(out, 1, e.type_name.size());
    out += e.type_name;
    append_field_header(out, 2, e.elements.size());
    e.elements.append_to(out);
    // The runtime warns, as for any string field, when a type name is not UTF-8.
    WireFormatLite::VerifyUtf8String(e.type_name.data(), static_cast<int>(e.type_name.size()),
                                     WireFormatLite::SERIALIZE, key_name_);
  }
}

}  // namespace lorengraph
