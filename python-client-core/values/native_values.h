// Builds native values (value_t) from either reader: a cell's bytes (CellReader) or a parsed
// message (MessageReader). Failures throw as decoding documents them: "Invalid geometry." as
// std::invalid_argument, a date beyond a time point as std::overflow_error, a null array
// beyond the context's budget as std::length_error.
#pragma once

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "cell_reader.h"
#include "message_reader.h"
#include "objects.h"
#include "value_codec.h"

namespace lorengraph {

// Visitor for both CellReader and MessageReader. Each callback writes one value_t into the Result
// it is given and returns true. Failures are thrown rather than returned, so a false result only
// comes back from list when its element callback returns false.
class NativeValues {
 public:
  using Result = value_t;
  using Properties = PropertyList;
  using Steps = std::shared_ptr<PathValue>;

  // Messages the decoder is given are its own to consume: their strings are moved out.
  explicit NativeValues(const DecodingContext& context) : context_(context) {}

  // Plain null is null_t. The no_ callbacks below instead store an empty shared_ptr of the voided
  // kind, so a void array, object or path stays distinguishable by its alternative from a plain
  // null.
  bool null(Result& r) { return set(r, null_t{}); }
  bool no_array(Result& r) { return set(r, std::shared_ptr<ArrayValue>()); }
  bool no_object(Result& r) { return set(r, std::shared_ptr<ObjectValue>()); }
  bool no_path(Result& r) { return set(r, std::shared_ptr<PathValue>()); }
  // Cell bytes overload: the text is copied out of the view and the bool argument is ignored.
  bool text(std::string_view v, bool, Result& r) { return set(r, std::string(v)); }
  // Message overload: the string is moved out of the message through take, so the message's copy
  // is left moved-from.
  bool text(const std::string& v, Result& r) { return set(r, take(v)); }
  bool blob(std::string_view v, Result& r) { return set(r, blob_t{std::string(v)}); }
  bool blob(const std::string& v, Result& r) { return set(r, blob_t{take(v)}); }
  // Copies exactly 16 bytes; MessageReader only calls this after checking that the uuid's size is
  // 16.
  bool uuid(const char* v, Result& r) {
    uuid_t id;
    std::memcpy(id.bytes.data(), v, 16);
    return set(r, id);
  }
  bool single(float v, Result& r) { return set(r, v); }
  bool real(double v, Result& r) { return set(r, v); }
  bool integer(std::int64_t v, Result& r) { return set(r, v); }
  bool boolean(bool v, Result& r) { return set(r, v); }
  bool date_time(std::int64_t millis, Result& r) {
    // An empty result means the milliseconds do not fit a nanosecond time point, which becomes the
    // overflow_error below.
    const auto tp = time_point_from_millis(millis);
    if (!tp)
      throw std::overflow_error("date_time_value is outside the range of a 64-bit nanosecond time point");
    return set(r, *tp);
  }
  template <class Geometry>
  bool geometry(const Geometry& wire, Result& r) {
    // The geometry is unpacked, then its part deltas are undone and the context's output transform
    // is applied, so the value holds output coordinates rather than grid units.
    auto g = std::make_shared<geometry_t>();
    unpack_geometry(wire, *g);
    restore_coordinates(*g, context_.output_transform);
    return set(r, std::move(g));
  }
  template <class Next>
  bool list(std::size_t n, Next next, Result& r) {
    // The array is sized to n first and filled in order through next. If next returns false, r is
    // left as it was and the partial array is dropped.
    auto a = std::make_shared<ArrayValue>();
    a->values.resize(n);
    for (value_t& element : a->values) {
      if (!next(element)) return false;
    }
    return set(r, std::move(a));
  }
  bool nulls(std::int64_t count, Result& r) {
    // The count is charged against the context's budget before anything is allocated, so an
    // oversized count throws instead of resizing.
    take_nulls(context_, count);
    auto a = std::make_shared<ArrayValue>();
    a->values.resize(static_cast<std::size_t>(count));
    return set(r, std::move(a));
  }

  Properties properties(std::size_t n) {
    PropertyList props;
    props.mutable_pairs().reserve(n);
    return props;
  }
  void property(Properties& props, const std::string& key, Result&& value) {
    // Pairs are appended as given with no duplicate check, so a repeated key keeps both pairs and
    // lookups by key find the first one.
    props.mutable_pairs().emplace_back(take(key), std::move(value));
  }
  bool object(Properties&& props, Result& r) {
    auto o = std::make_shared<ObjectValue>();
    o->properties = std::move(props);
    return set(r, std::move(o));
  }
  bool entity(const std::string& label, Result&& id, Properties&& props, Result& r) {
    auto e = std::make_shared<EntityValue>();
    // Entities and relationships share named, which fills the type name, id and properties; the
    // relationship also moves in both end points.
    named(*e, label, std::move(id), std::move(props));
    return set(r, std::move(e));
  }
  bool relationship(const std::string& type, Result&& id, Result&& origin, Result&& destination,
                    Properties&& props, Result& r) {
    auto rel = std::make_shared<RelationshipValue>();
    named(*rel, type, std::move(id), std::move(props));
    rel->origin_id = std::move(origin);
    rel->destination_id = std::move(destination);
    return set(r, std::move(rel));
  }

  // MessageReader only asks for the steps of a whole path, where entities is relationships plus
  // one and so at least 1.
  Steps steps(std::size_t entities) {
    auto p = std::make_shared<PathValue>();
    p->entities.reserve(entities);
    p->relationships.reserve(entities - 1);
    return p;
  }
  void step(Steps& p, Result&& v) {
    // A step is sorted by its variant alternative. Anything that is not an entity is taken as a
    // relationship, and std::get throws bad_variant_access if it is not one. MessageReader's path
    // always passes the result of entity or relationship, which always hold those alternatives.
    if (auto* e = std::get_if<std::shared_ptr<EntityValue>>(&v)) {
      p->entities.push_back(std::move(*e));
    } else {
      p->relationships.push_back(std::get<std::shared_ptr<RelationshipValue>>(std::move(v)));
    }
  }
  bool path(Steps&& p, Result& r) { return set(r, std::move(p)); }

 private:
  template <class T>
  static bool set(Result& r, T&& value) {
    // Every callback funnels through here, which is why each one reports success.
    r = std::forward<T>(value);
    return true;
  }

  // A string of a message being decoded, moved out: decoding consumes its message, and the
  // messages handed to it are not const.
  static std::string take(const std::string& s) { return std::move(const_cast<std::string&>(s)); }

  // type_name is moved out of the message through take, like property keys.
  void named(NamedTypeValue& target, const std::string& type_name, Result&& id, Properties&& props) {
    target.properties = std::move(props);
    target.type_name = take(type_name);
    target.id = std::move(id);
  }

  // Held by reference: the context passed in must outlive this visitor.
  const DecodingContext& context_;
};

}  // namespace lorengraph
