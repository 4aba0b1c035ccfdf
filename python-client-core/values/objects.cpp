#include "objects.h"

#include <type_traits>

namespace lorengraph {

namespace {

// ---- Teardown without recursion ------------------------------------------------------------

using Pending = std::vector<value_t>;

// The alternatives that can hold further values (object, entity, relationship, path,
// array) move onto `pending`; scalars and geometries stay where they are.
void take(value_t& value, Pending& pending) {
  if (value.index() >= 10) pending.push_back(std::move(value));
}

void take_properties(PropertyList& properties, Pending& pending) {
  for (auto& pair : properties.mutable_pairs()) take(pair.second, pending);
}

void take_named(NamedTypeValue& named, Pending& pending) {
  take(named.id, pending);
  take_properties(named.properties, pending);
}

// The children of an object that `value` alone holds move onto `pending`, so that the object
// itself is released with nothing nested left inside it.
void take_children(value_t& value, Pending& pending) {
  std::visit(
      [&](auto& alternative) {
        using T = std::decay_t<decltype(alternative)>;
        if constexpr (std::is_same_v<T, std::shared_ptr<ObjectValue>>) {
          if (alternative.use_count() == 1) take_properties(alternative->properties, pending);
        } else if constexpr (std::is_same_v<T, std::shared_ptr<EntityValue>>) {
          if (alternative.use_count() == 1) take_named(*alternative, pending);
        } else if constexpr (std::is_same_v<T, std::shared_ptr<RelationshipValue>>) {
          if (alternative.use_count() == 1) {
            take_named(*alternative, pending);
            take(alternative->origin_id, pending);
            take(alternative->destination_id, pending);
          }
        } else if constexpr (std::is_same_v<T, std::shared_ptr<PathValue>>) {
          if (alternative.use_count() == 1) {
            for (auto& e : alternative->entities) pending.emplace_back(std::move(e));
            for (auto& r : alternative->relationships) pending.emplace_back(std::move(r));
          }
        } else if constexpr (std::is_same_v<T, std::shared_ptr<ArrayValue>>) {
          if (alternative.use_count() == 1) {
            for (auto& element : alternative->values) take(element, pending);
          }
        }
      },
      value);
}

// Releases what `pending` holds one object at a time, each emptied of its children first.
void release(Pending& pending) {
  while (!pending.empty()) {
    value_t value = std::move(pending.back());
    pending.pop_back();
    take_children(value, pending);
  }
}

// What each destructor runs on its own children; nothing is allocated when none is an object.
template <class Take>
void release_children(Take&& take_all) {
  Pending pending;
  take_all(pending);
  release(pending);
}

template <class T>
T element_or_empty(const std::vector<T>& items, int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= items.size()) return T{};
  return items[static_cast<std::size_t>(index)];
}

}  // namespace

std::shared_ptr<EntityValue> PathValue::get_entity_at(int index) const {
  return element_or_empty(entities, index);
}

std::shared_ptr<RelationshipValue> PathValue::get_relationship_at(int index) const {
  return element_or_empty(relationships, index);
}

const value_t* ArrayValue::get_value_at(int index) const {
  if (index < 0 || index >= count()) return nullptr;
  return &values[static_cast<std::size_t>(index)];
}

bool ArrayValue::put_value_at(int index, value_t value) {
  if (index < 0) return false;
  const auto position = static_cast<std::size_t>(index);
  if (position >= values.size()) values.resize(position + 1);
  values[position] = std::move(value);
  return true;
}

ObjectValue::~ObjectValue() {
  release_children([this](Pending& pending) { take_properties(properties, pending); });
}

NamedTypeValue::~NamedTypeValue() {
  release_children([this](Pending& pending) { take_named(*this, pending); });
}

RelationshipValue::~RelationshipValue() {
  release_children([this](Pending& pending) {
    take(origin_id, pending);
    take(destination_id, pending);
  });
}

PathValue::~PathValue() {
  release_children([this](Pending& pending) {
    for (auto& e : entities) pending.emplace_back(std::move(e));
    for (auto& r : relationships) pending.emplace_back(std::move(r));
  });
}

ArrayValue::~ArrayValue() {
  release_children([this](Pending& pending) {
    for (auto& element : values) take(element, pending);
  });
}

}  // namespace lorengraph
