/*
 * Turns entities and relationships into an apply-edits request. Each of add, update and remove
 * resolves its value to the named object behind it, gets the current frame through frame_step, and
 * encodes the identifier and properties with the value codec at fixed wire levels. Adds are built
 * on the scratch arena and written to FrameAdds bytes at once; updates and deletes go into the
 * frame message on the main arena. A refused object leaves its reason in last_rejection_, which
 * accept clears. encode() writes the header and then each non-empty frame behind a length prefix,
 * after which the frames are released and every further call throws or reports misuse.
 */
#include "apply_edits_encoder.h"

#include <climits>
#include <stdexcept>

#include "length_prefix.h"
#include "objects.h"
#include "value_codec.h"

namespace pb = ovraPBuffer::graph;

namespace lorengraph {

namespace {

// The object behind an entity or relationship value; `relationship` is set for the latter.
struct NamedObject {
  // Never null: as_named_object returns only for a non-null entity or relationship.
  NamedTypeValue* object;
  // Null for an entity; for a relationship it points to the same object as `object`.
  RelationshipValue* relationship;
};

NamedObject as_named_object(const value_t& value) {
  if (const auto* e = std::get_if<std::shared_ptr<EntityValue>>(&value); e && *e) return {e->get(), nullptr};
  if (const auto* r = std::get_if<std::shared_ptr<RelationshipValue>>(&value); r && *r)
    return {r->get(), r->get()};
  // An empty shared_ptr of either kind also ends here.
  throw std::invalid_argument("Argument must be valid Entity or Relationship!");
}

// Wire levels below a frame (level 0) of the messages the codec writes into: adds, map
// entry, list, element, then NamedObjectAdd (RelationshipAdd's end identifiers sit beside
// it); updates, map entry, list, then NamedObjectUpdate; deletes, map entry, identifier set,
// its ArrayValue and any_values, then each identifier.
constexpr int kNamedObjectAddLevel = 5;
// Origin and destination sit in RelationshipAdd, beside NamedObjectAdd, so they share its level
// rather than the level below it.
constexpr int kEndIdentifierLevel = 5;
constexpr int kNamedObjectUpdateLevel = 4;
constexpr int kDeletedIdentifierLevel = 6;

// Whether the codec took the value; a value it refuses, by status or by exception, makes
// the whole object unsendable.
template <class Encode>
bool encoded(Encode&& encode) {
  // A negative status and any std::exception both count as refused; an exception not derived from
  // std::exception still propagates.
  try {
    return encode() >= 0;
  } catch (const std::exception&) {
    return false;
  }
}

constexpr std::size_t kScratchBlockSize = 16384;

google::protobuf::ArenaOptions scratch_options(char* block) {
  google::protobuf::ArenaOptions options;
  // The arena uses this caller-owned block first, so the block must outlive the arena;
  // scratch_block_ is declared before scratch_, so it is built earlier and destroyed later.
  options.initial_block = block;
  options.initial_block_size = kScratchBlockSize;
  return options;
}

// `size` is the message's ByteSizeLong(), which also caches the sizes serializing uses.
void append_serialized(std::string& out, const google::protobuf::MessageLite& message, std::size_t size) {
  const std::size_t start = out.size();
  // The caller's ByteSizeLong() must come from the unchanged message, because exactly `size` bytes
  // are reserved and serialization writes into them.
  out.resize(start + size);
  message.SerializeWithCachedSizesToArray(reinterpret_cast<std::uint8_t*>(&out[start]));
}

// A message behind its length prefix; false when no prefix can carry its size.
template <class AppendBytes>
bool append_length_prefixed(std::string& out, std::size_t size, AppendBytes&& append_bytes) {
  // Sizes above INT_MAX are refused, since the runtime serializes nothing larger.
  if (size > static_cast<std::size_t>(INT_MAX)) return false;
  append_length_prefix(out, static_cast<std::uint32_t>(size));
  append_bytes();
  return true;
}

}  // namespace

GraphApplyEditsEncoder::GraphApplyEditsEncoder(bool flag, std::string first_text, std::string second_text,
                                               const SpatialReference& spatial_reference,
                                               const InputQuantizationParameters& input_quantization)
    : flag_(flag),
      first_text_(std::move(first_text)),
      second_text_(std::move(second_text)),
      scratch_block_(new char[kScratchBlockSize]),
      scratch_(scratch_options(scratch_block_.get())) {
  build_quantization_context(context_, spatial_reference, input_quantization, Envelope{});
  const std::int32_t status = write_input_transform(context_, header_.mutable_input_quantization_transform());
  // A negative status from the transform throws before any frame exists.
  if (status < 0) throw_status_error(status);
  // Opens the first frame now, so frames_ and frame_adds_ are never empty until encode() succeeds.
  frame_step();
}

pb::GraphApplyEditsFrame& GraphApplyEditsEncoder::frame_step() {
  if (encoded_) throw std::runtime_error("Cannot reuse encoder!");
  // Only accepted objects raise frame_fill_, so a frame holds up to 2049 of them: the 2050th
  // accepted object opens a second frame.
  if (!has_current_frame_ || frame_fill_ >= kMaxObjectsPerFrame) {
    frame_fill_ = 0;
    frames_.push_back(google::protobuf::Arena::CreateMessage<pb::GraphApplyEditsFrame>(&arena_));
    // frame_adds_[i] holds the adds of frames_[i]; the two vectors grow together.
    frame_adds_.emplace_back();
    has_current_frame_ = true;
  }
  return *frames_.back();
}

kg_error_t GraphApplyEditsEncoder::reject(std::int64_t code, const char* message) {
  last_rejection_ = kg_error_t{code, message};
  return last_rejection_;
}

void GraphApplyEditsEncoder::accept(std::uint64_t& operation_count) {
  ++object_count_;
  ++operation_count;
  ++frame_fill_;
  // An empty record is what add, update and remove return for an accepted object.
  last_rejection_ = kg_error_t{};
}

kg_error_t GraphApplyEditsEncoder::add(const value_t& value) {
  const NamedObject named = as_named_object(value);
  // Runs after as_named_object, so a value of the wrong kind throws before any frame is opened.
  frame_step();
  NamedTypeValue& object = *named.object;
  if (object.type_name.empty()) return reject(KG_E_NO_TYPE_NAME, "Input object has no type name!");

  FrameAdds& adds = frame_adds_.back();
  // The previous add's messages were already serialized into bytes, so dropping them here loses
  // nothing.
  scratch_.Reset();
  if (named.relationship) {
    // The type's entry is created before filling, so a rejected add still leaves its name in the
    // map with no elements.
    ByteBlocks& list = adds.relationship_list(object.type_name);
    auto* element = google::protobuf::Arena::CreateMessage<pb::RelationshipAdd>(&scratch_);
    if (fill_add(object, named.relationship, element->mutable_named_object(), element)) {
      // Written at once as bytes, so the element can be dropped by the next reset.
      adds.append_element(list, *element);
    }
  } else {
    ByteBlocks& list = adds.entity_list(object.type_name);
    auto* element = google::protobuf::Arena::CreateMessage<pb::EntityAdd>(&scratch_);
    if (fill_add(object, nullptr, element->mutable_named_object(), nullptr))
      adds.append_element(list, *element);
  }
  return last_rejection_;
}

bool GraphApplyEditsEncoder::fill_add(NamedTypeValue& object, RelationshipValue* relationship,
                                      pb::NamedObjectAdd* target, pb::RelationshipAdd* relationship_add) {
  // A null identifier is left unset rather than encoded.
  if (!std::holds_alternative<null_t>(object.id) && !encoded([&] {
        return encode_any_value(context_, object.id, target->mutable_id(), kNamedObjectAddLevel + 1);
      })) {
    reject(KG_E_VALUE_REFUSED, "Unexpected error while encoding ID of object to be added!");
    return false;
  }
  if (relationship) {
    if (std::holds_alternative<null_t>(relationship->origin_id) ||
        std::holds_alternative<null_t>(relationship->destination_id)) {
      // Both ends are required before either is encoded.
      reject(KG_E_INVALIDARG, "Relationship must have origin and desination IDs!");
      return false;
    }
    if (!encoded([&] {
          return encode_any_value(context_, relationship->origin_id, relationship_add->mutable_origin_id(),
                                  kEndIdentifierLevel);
        })) {
      reject(KG_E_VALUE_REFUSED, "Unexpected error while encoding origin ID of object to be added!");
      return false;
    }
    if (!encoded([&] {
          return encode_any_value(context_, relationship->destination_id,
                                  relationship_add->mutable_destination_id(), kEndIdentifierLevel);
        })) {
      reject(KG_E_VALUE_REFUSED, "Unexpected error while encoding destination ID of object to be added!");
      return false;
    }
  }
  if (!encoded([&] {
        return encode_property_list(context_, object.properties, target->mutable_properties(),
                                    kNamedObjectAddLevel);
      })) {
    reject(KG_E_VALUE_REFUSED, "Unexpected error while encoding object to be added!");
    return false;
  }
  // Counted only after the identifier, both ends and the properties were all taken.
  accept(add_count_);
  return true;
}

kg_error_t GraphApplyEditsEncoder::update(const value_t& value) {
  const NamedObject named = as_named_object(value);
  pb::GraphApplyEditsFrame& frame = frame_step();
  NamedTypeValue& object = *named.object;
  if (object.type_name.empty()) return reject(KG_E_INVALIDARG, "Input object has no type name!");

  auto* updates = frame.mutable_updates();
  auto& by_type = named.relationship ? *updates->mutable_relationships() : *updates->mutable_entities();
  // The map entry is created here and stays even if the object is rejected below.
  pb::NamedObjectUpdates& list = by_type[object.type_name];
  // The caller's object loses its type name before the checks below, whether or not it is
  // accepted.
  object.type_name.clear();
  if (object.properties.key_count() == 0) return reject(KG_E_INVALIDARG, "Empty input object.");

  pb::NamedObjectUpdate* target = list.add_updates();
  if (!encoded([&] {
        return encode_any_value(context_, object.id, target->mutable_id(), kNamedObjectUpdateLevel + 1);
      })) {
    // Drops the just-appended update so no half-filled one is sent.
    list.mutable_updates()->RemoveLast();
    return reject(KG_E_VALUE_REFUSED, "Unexpected error while encoding ID of object to be updated!");
  }
  if (!encoded([&] {
        return encode_property_list(context_, object.properties, target->mutable_properties(),
                                    kNamedObjectUpdateLevel);
      })) {
    list.mutable_updates()->RemoveLast();
    return reject(KG_E_VALUE_REFUSED, "Unexpected error while encoding object to be updated!");
  }
  accept(update_count_);
  return last_rejection_;
}

kg_error_t GraphApplyEditsEncoder::remove(const value_t& value) {
  const NamedObject named = as_named_object(value);
  pb::GraphApplyEditsFrame& frame = frame_step();
  NamedTypeValue& object = *named.object;
  if (object.type_name.empty()) return reject(KG_E_INVALIDARG, "Input object has no type name!");

  auto* deletes = frame.mutable_deletes();
  auto& by_type = named.relationship ? *deletes->mutable_deleted_relationship_ids()
                                     : *deletes->mutable_deleted_entity_ids();
  pb::GraphObjectIdentifierSet& set = by_type[object.type_name];
  object.type_name.clear();
  // Each deleted identifier is one element of the set's array of any values.
  auto* ids = set.mutable_identifiers()->mutable_any_values()->mutable_value();
  if (!encoded([&] { return encode_any_value(context_, object.id, ids->Add(), kDeletedIdentifierLevel); })) {
    ids->RemoveLast();  // never send a half-written identifier
    return reject(KG_E_VALUE_REFUSED, "Unexpected error while encoding object to be deleted!");
  }
  accept(delete_count_);
  return last_rejection_;
}

void GraphApplyEditsEncoder::encode() {
  if (encoded_) {
    // A second call leaves the first call's bytes and error replaced only by this record.
    result_.error = kg_error_t{KG_E_MISUSE, "GraphApplyEditsEncoder: Encode() has already been called!"};
    return;
  }
  if (object_count_ == 0) {
    result_.error = kg_error_t{KG_E_MISUSE, "GraphApplyEditsEncoder: empty input."};
    return;
  }
  encoded_ = true;
  // Together with encoded_, this makes any later add, update or remove throw in frame_step.
  has_current_frame_ = false;
  result_.byte_buffer.bytes.clear();
  const kg_error_t unexpected{KG_E_FAIL, "GraphApplyEditsEncoder: unexpected error."};
  try {
    // Sizes first (an empty frame is not written at all), so the output is allocated once.
    const std::size_t header_size = header_.ByteSizeLong();
    std::vector<std::size_t> rest_sizes;  // of each frame's updates and deletes
    rest_sizes.reserve(frames_.size());
    // Five bytes per prefix, the most a 32-bit size needs as a varint, so the reserve is an upper
    // bound.
    std::size_t total = header_size + 5;
    for (std::size_t i = 0; i < frames_.size(); ++i) {
      rest_sizes.push_back(frames_[i]->ByteSizeLong());
      const std::size_t size = frame_adds_[i].field_size() + rest_sizes.back();
      // An oversized frame stops the writing, so nothing past it is counted.
      if (size <= static_cast<std::size_t>(INT_MAX)) total += size + 5;  // a larger one ends the writing
    }
    std::string& out = result_.byte_buffer.bytes;
    out.reserve(total);
    bool written =
        append_length_prefixed(out, header_size, [&] { append_serialized(out, header_, header_size); });
    for (std::size_t i = 0; written && i < frames_.size(); ++i) {
      // The adds are the frame's first field, so they go before the rest the runtime writes.
      const FrameAdds& adds = frame_adds_[i];
      const std::size_t size = adds.field_size() + rest_sizes[i];
      // A frame with no adds, updates or deletes, such as one opened by a rejected object, is
      // skipped.
      if (size == 0) continue;
      written = append_length_prefixed(out, size, [&] {
        adds.append_field(out);
        append_serialized(out, *frames_[i], rest_sizes[i]);
      });
    }
    // A frame above INT_MAX, including one whose adds report oversized, fails the whole request.
    if (!written) {
      result_.error = unexpected;
      return;
    }
  } catch (const std::exception&) {
    // encoded_ is already set, so a failed encoding cannot be retried on this encoder.
    result_.error = unexpected;
    return;
  }
  frames_.clear();
  frames_.shrink_to_fit();
  frame_adds_.clear();
  frame_adds_.shrink_to_fit();
  // The frame pointers were cleared first, since resetting the arena frees the messages they point
  // to.
  arena_.Reset();
  result_.error = kg_error_t{};
}

}  // namespace lorengraph
