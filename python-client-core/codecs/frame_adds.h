// The `adds` of one apply-edits frame, kept as wire bytes. Each accepted element is written
// out as soon as the encoder has filled it, so its messages can be dropped at once instead of
// waiting, one tree per object, for the request to be serialized. The bytes are those the
// protocol-buffer runtime writes for the frame's `adds` field, with the types of each map
// in the order they first appeared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace google::protobuf {
class MessageLite;
}  // namespace google::protobuf

namespace lorengraph {

// Bytes appended in blocks that never move, so that growing copies and clears nothing.
class ByteBlocks {
 public:
  // Room for exactly `size` more bytes, in one piece, for the caller to fill.
  std::uint8_t* extend(std::size_t size);
  std::size_t size() const { return size_; }
  void append_to(std::string& out) const;

 private:
  struct Block {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t used;
    std::size_t capacity;
  };
  std::vector<Block> blocks_;
  std::size_t size_ = 0;
};

class FrameAdds {
 public:
  // The elements written so far under `type_name` in the entities or the relationships map;
  // the first call for a name creates its entry, which stays even if no element follows.
  // The reference is valid until the next call.
  ByteBlocks& entity_list(const std::string& type_name) { return entities_.list(type_name); }
  ByteBlocks& relationship_list(const std::string& type_name) { return relationships_.list(type_name); }

  // Appends an EntityAdd or RelationshipAdd to `list` as an element of its `adds` field. An
  // element of 2 GiB or more, which the runtime cannot serialize, is not written; the frame
  // then reports a size no length prefix can carry, so that encoding it fails.
  void append_element(ByteBlocks& list, const google::protobuf::MessageLite& element);

  // The frame's `adds` field, tag and length included; nothing while no entry exists.
  std::size_t field_size() const;
  void append_field(std::string& out) const;

 private:
  // One map field of the Adds message: type name -> the bytes of its element list.
  class TypeMap {
   public:
    TypeMap(int field_number, const char* key_name) : field_number_(field_number), key_name_(key_name) {}

    ByteBlocks& list(const std::string& type_name);
    bool empty() const { return entries_.empty(); }
    std::size_t size() const;  // of all its entries, tags included
    void append(std::string& out) const;

   private:
    struct Entry {
      std::string type_name;
      ByteBlocks elements;
    };
    int field_number_;
    const char* key_name_;  // the key's full name, for the runtime's UTF-8 warning
    std::vector<Entry> entries_;
    std::unordered_map<std::string, std::size_t> index_;
  };

  bool oversized_ = false;
  TypeMap entities_{1, "ovraPBuffer.graph.Adds.EntitiesEntry.key"};
  TypeMap relationships_{2, "ovraPBuffer.graph.Adds.RelationshipsEntry.key"};
};

}  // namespace lorengraph
