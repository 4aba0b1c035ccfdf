/*
 * Exercises the value model through its public calls. PropertyList keeps ordered key/value pairs:
 * it refuses empty keys, allows duplicate keys by append, and resolves lookups to the first match.
 * ArrayValue pads with nulls when written past its end, while list and path accessors miss on any
 * out-of-range index. Other tests check that value_t copies share objects held by shared_ptr but
 * copy strings, that new objects start with null identifiers, and that very deep nestings are
 * released without exhausting the stack.
 */
#include <gtest/gtest.h>

#include <functional>

#include "geometry.h"
#include "objects.h"

namespace lorengraph {
namespace {

// A null pointer is recorded as a failure, and -1 is returned so the following comparison fails
// instead of dereferencing null.
std::int64_t as_int(const value_t* v) {
  EXPECT_NE(v, nullptr);
  return v ? std::get<std::int64_t>(*v) : -1;
}

TEST(PropertyList, EmptyKeyIsNeverStored) {
  PropertyList list;
  list.set_key_value("a", std::int64_t{1});
  // Both set and append reject the empty key, so only the earlier pair counts.
  EXPECT_FALSE(list.set_key_value("", std::int64_t{2}));
  EXPECT_FALSE(list.append_key_value("", std::int64_t{2}));
  EXPECT_EQ(list.key_count(), 1);
  EXPECT_EQ(list.query_value(""), nullptr);
}

TEST(PropertyList, DuplicateKeysResolveToTheFirstPair) {
  PropertyList list;
  EXPECT_TRUE(list.append_key_value("a", std::int64_t{1}));
  EXPECT_TRUE(list.append_key_value("a", std::int64_t{2}));
  EXPECT_EQ(list.key_count(), 2);
  // Lookup takes the first matching pair, so with a=1 then a=2 it returns 1.
  EXPECT_EQ(as_int(list.query_value("a")), 1);

  // Only the first "a" is overwritten; the pair at index 1 keeps 2.
  EXPECT_TRUE(list.set_key_value("a", std::int64_t{3}));
  EXPECT_EQ(as_int(list.get_value_at(0)), 3);
  EXPECT_EQ(as_int(list.get_value_at(1)), 2);

  EXPECT_TRUE(list.set_key_value("b", std::int64_t{4}));  // a new key goes to the end
  EXPECT_EQ(list.key_value_pairs().back().first, "b");
}

TEST(PropertyList, KeysCompareByExactBytes) {
  PropertyList list;
  // The key has an embedded zero byte, so "a" does not match its prefix, and "A" differs by case.
  list.set_key_value(std::string("a\0b", 3), std::int64_t{1});
  list.set_key_value("A", std::int64_t{2});
  EXPECT_EQ(list.query_value("a"), nullptr);
  EXPECT_EQ(as_int(list.query_value(std::string("a\0b", 3))), 1);
  EXPECT_EQ(as_int(list.query_value("A")), 2);
}

TEST(PropertyList, IndexesOutsideTheListMiss) {
  PropertyList list;
  list.set_key_value("a", std::int64_t{1});
  // Index 1 is one past the only pair, and 1 << 30 is far past it; none of these may add a pair.
  for (int index : {-1, 1, 1 << 30}) {
    EXPECT_EQ(list.get_value_at(index), nullptr) << index;
    EXPECT_FALSE(list.put_value_at(index, std::int64_t{9})) << index;
  }
  EXPECT_EQ(list.key_count(), 1);
  // The value is replaced in place, even from integer to string, and the key stays "a".
  EXPECT_TRUE(list.put_value_at(0, std::string("x")));
  EXPECT_EQ(list.key_value_pairs()[0].first, "a");
  EXPECT_EQ(std::get<std::string>(*list.get_value_at(0)), "x");
}

TEST(ArrayValue, PutValueAtGrowsWithNulls) {
  ArrayValue array;
  // Writing index 2 of an empty array grows it to three elements, with nulls at 0 and 1.
  EXPECT_TRUE(array.put_value_at(2, std::string("s")));
  ASSERT_EQ(array.count(), 3);
  EXPECT_TRUE(std::holds_alternative<null_t>(array.values[0]));
  EXPECT_TRUE(std::holds_alternative<null_t>(array.values[1]));
  EXPECT_TRUE(array.put_value_at(0, std::int64_t{5}));
  EXPECT_EQ(as_int(array.get_value_at(0)), 5);
  EXPECT_EQ(std::get<std::string>(*array.get_value_at(2)), "s");
  // Negative indexes are refused rather than grown, so the count stays 3.
  EXPECT_FALSE(array.put_value_at(-1, std::int64_t{1}));
  EXPECT_EQ(array.count(), 3);
  EXPECT_EQ(array.get_value_at(-1), nullptr);
  EXPECT_EQ(array.get_value_at(3), nullptr);
}

TEST(ValueModel, CopiesShareObjectsButNotScalars) {
  auto object = std::make_shared<ObjectValue>();
  ArrayValue array;
  array.add_value(object);
  // The copy holds the same shared_ptr, so a property added later through the original is seen
  // through it.
  value_t copy = array.values[0];
  object->properties.set_key_value("k", std::string("v"));
  EXPECT_EQ(std::get<std::shared_ptr<ObjectValue>>(copy)->properties.key_count(), 1);

  value_t text = std::string("abc");
  value_t text_copy = text;
  // Strings live by value inside the variant, so the copy stays "abc".
  std::get<std::string>(text) += "d";
  EXPECT_EQ(std::get<std::string>(text_copy), "abc");
}

TEST(ValueModel, NewObjectsAreEmpty) {
  EXPECT_TRUE(std::holds_alternative<null_t>(value_t{}));
  RelationshipValue r;
  EXPECT_TRUE(std::holds_alternative<null_t>(r.get_id()));
  EXPECT_TRUE(std::holds_alternative<null_t>(r.get_origin_entity_id()));
  EXPECT_TRUE(std::holds_alternative<null_t>(r.get_destination_entity_id()));
  EXPECT_TRUE(r.type_name.empty());
  EXPECT_EQ(RelationshipValue::object_value_type, ObjectValueType::Relationship);
}

TEST(ValueModel, ClearKeepsTypeNameAndIdentifier) {
  EntityValue e;
  e.type_name = "Person";
  e.set_id(std::int64_t{7});
  e.properties.set_key_value("name", std::string("Ada"));
  // Only the property list empties; type_name and the identifier are stored outside it.
  e.properties.clear();
  EXPECT_EQ(e.properties.key_count(), 0);
  EXPECT_EQ(e.type_name, "Person");
  EXPECT_EQ(std::get<std::int64_t>(e.get_id()), 7);
}

TEST(PathValue, IndexesOutsideTheSequencesMiss) {
  PathValue path;
  path.entities.push_back(std::make_shared<EntityValue>());
  EXPECT_NE(path.get_entity_at(0), nullptr);
  EXPECT_EQ(path.get_entity_at(1), nullptr);
  EXPECT_EQ(path.get_entity_at(-1), nullptr);
  EXPECT_EQ(path.get_relationship_at(0), nullptr);
}

TEST(ValueModel, SharedObjectsHandOutReferencesToThemselves) {
  auto geometry = std::make_shared<geometry_t>();
  EXPECT_EQ(geometry->shared_from_this(), geometry);
  auto entity = std::make_shared<EntityValue>();
  EXPECT_EQ(entity->shared_from_this(), entity);
}

// Chains far deeper than any stack could unwind recursively, one per way a value nests,
// are released without recursion; an object held elsewhere is left whole.
TEST(ValueModel, DeepChainsAreReleasedWithoutRecursion) {
  // Each builder wraps the chain so far in one more level, moving the inner value in so each level
  // has a single owner.
  const std::function<value_t(value_t)> links[] = {
      [](value_t inner) {
        auto a = std::make_shared<ArrayValue>();
        a->values = {std::int64_t{1}, std::move(inner)};
        return value_t(a);
      },
      [](value_t inner) {
        auto o = std::make_shared<ObjectValue>();
        o->properties.append_key_value("k", std::move(inner));
        return value_t(o);
      },
      [](value_t inner) {
        auto e = std::make_shared<EntityValue>();
        e->set_id(std::move(inner));
        return value_t(e);
      },
      [](value_t inner) {
        auto r = std::make_shared<RelationshipValue>();
        r->set_related_entity_ids(null_t{}, std::move(inner));
        return value_t(r);
      },
      [](value_t inner) {  // a path whose entity holds the rest
        auto e = std::make_shared<EntityValue>();
        e->properties.append_key_value("k", std::move(inner));
        auto p = std::make_shared<PathValue>();
        p->entities.push_back(e);
        return value_t(p);
      },
  };
  constexpr int kLevels = 300000;  // recursive teardown overflowed the stack from 150,000
  auto kept = std::make_shared<ArrayValue>();
  kept->values = {std::string("kept")};
  for (const auto& link : links) {
    // kept is the innermost value of each of the five chains in turn.
    value_t chain = kept;
    for (int i = 0; i < kLevels; ++i) chain = link(std::move(chain));
    // Dropping the last reference starts teardown of every level; reaching the next iteration
    // shows the stack held.
    chain = null_t{};
  }
  // A use_count of 1 shows no chain still holds kept, and its string shows it was not emptied.
  EXPECT_EQ(kept.use_count(), 1);
  EXPECT_EQ(std::get<std::string>(kept->values[0]), "kept");
}

}  // namespace
}  // namespace lorengraph
