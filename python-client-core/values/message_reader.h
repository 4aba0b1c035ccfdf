// Reads a parsed value message through a visitor, as CellReader reads a cell's bytes: every
// rule of the value protocol for parsed messages is here, once, and the checker, the native
// decoder and the Python rows are visitors of it.
//
// The rules: wrapped values are unwrapped; a uuid of other than 16 bytes is null, and so is a
// uuid array whose bytes are not a multiple of 16 (no_array) and a geometry with no default
// form; an empty key voids the object, entity or relationship whose properties hold it (its
// other pairs unread); a path needs one entity more than relationships and no voided step;
// an absent id, end point or property value is null.
//
// A visitor has CellReader's interface (see cell_reader.h), with text and blobs given as the
// message's own strings (const std::string&), geometries as their GeometryValue message, and:
//   using Properties, Steps: what a property list and a path's steps are built into;
//   Properties properties(std::size_t n); Steps steps(std::size_t entities);
//   void property(Properties&, const std::string& key, Result&& value);
//   void step(Steps&, Result&& entity_or_relationship);
//   bool nulls(std::int64_t count, Result&)   (a null array; the count is as sent)
//   bool object(Properties&&, Result&), no_object(Result&)
//   bool entity(const std::string& label, Result&& id, Properties&&, Result&)
//   bool relationship(const std::string& type, Result&& id, Result&& origin, Result&& destination,
//                     Properties&&, Result&)
//   bool path(Steps&&, Result&), no_path(Result&)
// A voided entity or relationship is null. A geometry whose parts do not fit its coordinates
// throws "Invalid geometry." before any visitor sees it. Visitors of parsed messages fail by
// throwing; the reader passes on what they return.
#pragma once

#include <cstdint>
#include <string>

#include "cell_reader.h"
#include "geometry.h"
#include "nesting.h"
#include "value.pb.h"
#include "value_codec.h"

namespace lorengraph {

// Type, flags, part lengths and coordinates in grid units, from a geometry's default form.
void unpack_geometry(const ovraPBuffer::graph::GeometryValue& message, geometry_t& g);

// Throws std::invalid_argument("Invalid geometry.") unless the parts of a geometry whose type
// restores by parts fit its coordinates: the rule as a parsed geometry is read (read_geometry
// holds a geometry's bytes to it).
void check_parts(const ovraPBuffer::graph::GeometryValue& message);

template <class Visitor>
class MessageReader {
  using AnyValue = ovraPBuffer::graph::AnyValue;
  using PrimitiveValue = ovraPBuffer::graph::PrimitiveValue;
  using ArrayValue = ovraPBuffer::graph::ArrayValue;
  using GeometryValue = ovraPBuffer::graph::GeometryValue;
  using EntityValue = ovraPBuffer::graph::EntityValue;
  using RelationshipValue = ovraPBuffer::graph::RelationshipValue;
  using PathValue = ovraPBuffer::graph::PathValue;
  using Pairs = google::protobuf::RepeatedPtrField<ovraPBuffer::graph::KeyValuePair>;

 public:
  using Result = typename Visitor::Result;
  explicit MessageReader(Visitor& visitor) : v_(visitor) {}

  bool any(const AnyValue& message, Result& out) {
    NestingGuard guard(depth_);
    const AnyValue* m = &message;
    while (m->value_case() == AnyValue::kWrappedValue) m = &m->wrapped_value();
    switch (m->value_case()) {
      case AnyValue::kPrimitiveValue: return primitive(m->primitive_value(), out);
      case AnyValue::kArrayValue: return elements(m->array_value(), out);
      case AnyValue::kObjectValue: {
        const Pairs& pairs = m->object_value().properties();
        if (!all_keys_set(pairs)) return v_.no_object(out);
        return v_.object(properties(pairs), out);
      }
      case AnyValue::kEntityValue: {
        const EntityValue& e = m->entity_value();
        return all_keys_set(e.properties()) ? entity(e, out) : v_.null(out);
      }
      case AnyValue::kRelationshipValue: {
        const RelationshipValue& r = m->relationship_value();
        return all_keys_set(r.properties()) ? relationship(r, out) : v_.null(out);
      }
      case AnyValue::kPathValue: {
        const PathValue& p = m->path_value();
        return path_is_whole(p) ? path(p, out) : v_.no_path(out);
      }
      default: return v_.null(out);
    }
  }

  bool array(const ArrayValue& m, Result& out) {
    NestingGuard guard(depth_);
    return elements(m, out);
  }

  bool primitive(const PrimitiveValue& m, Result& out) {
    switch (m.value_case()) {
      case PrimitiveValue::kStringValue: return v_.text(m.string_value(), out);
      case PrimitiveValue::kFloatValue: return v_.single(m.float_value(), out);
      case PrimitiveValue::kFloatIntValue: return v_.single(static_cast<float>(m.float_int_value()), out);
      case PrimitiveValue::kDoubleValue: return v_.real(m.double_value(), out);
      case PrimitiveValue::kDoubleFloatValue:
        return v_.real(static_cast<double>(m.double_float_value()), out);
      case PrimitiveValue::kDoubleIntValue: return v_.real(static_cast<double>(m.double_int_value()), out);
      case PrimitiveValue::kIntValue: return v_.integer(m.int_value(), out);
      case PrimitiveValue::kBoolValue: return v_.boolean(m.bool_value(), out);
      case PrimitiveValue::kUuidValue:
        return m.uuid_value().size() == 16 ? v_.uuid(m.uuid_value().data(), out) : v_.null(out);
      case PrimitiveValue::kBlobValue: return v_.blob(m.blob_value(), out);
      case PrimitiveValue::kGeometryValue: return geometry(m.geometry_value(), out);
      case PrimitiveValue::kDateTimeValue: return v_.date_time(m.date_time_value(), out);
      default: return v_.null(out);  // null_value, or nothing set
    }
  }

  bool geometry(const GeometryValue& m, Result& out) {
    if (m.geometry_case() != GeometryValue::kDefaultGeometry) return v_.null(out);
    check_parts(m);
    return v_.geometry(m, out);
  }

 private:
  // An empty key voids the object, entity or relationship that holds it, whatever its other
  // pairs hold: none of them is read.
  static bool all_keys_set(const Pairs& pairs) {
    for (const auto& pair : pairs) {
      if (pair.key().empty()) return false;
    }
    return true;
  }

  // One entity more than relationships, and no step voided.
  static bool path_is_whole(const PathValue& m) {
    if (m.entities_size() != m.relationships_size() + 1) return false;
    for (const EntityValue& e : m.entities()) {
      if (!all_keys_set(e.properties())) return false;
    }
    for (const RelationshipValue& r : m.relationships()) {
      if (!all_keys_set(r.properties())) return false;
    }
    return true;
  }

  typename Visitor::Properties properties(const Pairs& pairs) {
    typename Visitor::Properties props = v_.properties(static_cast<std::size_t>(pairs.size()));
    for (const auto& pair : pairs) {
      Result value{};
      member(pair.has_value(), pair.value(), value);
      v_.property(props, pair.key(), std::move(value));
    }
    return props;
  }

  // A property value, id or end point: null when absent.
  void member(bool present, const AnyValue& m, Result& out) {
    if (present) {
      any(m, out);
    } else {
      v_.null(out);
    }
  }

  // The properties first, then the id (and end points), as decoding draws on its budget.
  bool entity(const EntityValue& m, Result& out) {
    typename Visitor::Properties props = properties(m.properties());
    Result id{};
    member(m.has_id(), m.id(), id);
    return v_.entity(m.label(), std::move(id), std::move(props), out);
  }

  bool relationship(const RelationshipValue& m, Result& out) {
    typename Visitor::Properties props = properties(m.properties());
    Result id{}, origin{}, destination{};
    member(m.has_id(), m.id(), id);
    member(m.has_origin_id(), m.origin_id(), origin);
    member(m.has_destination_id(), m.destination_id(), destination);
    return v_.relationship(m.type(), std::move(id), std::move(origin), std::move(destination),
                           std::move(props), out);
  }

  // Entity, relationship, entity, ... of a whole path.
  bool path(const PathValue& m, Result& out) {
    typename Visitor::Steps steps = v_.steps(static_cast<std::size_t>(m.entities_size()));
    for (int i = 0; i < m.entities_size(); ++i) {
      Result step{};
      entity(m.entities(i), step);
      v_.step(steps, std::move(step));
      if (i == m.relationships_size()) break;
      relationship(m.relationships(i), step);
      v_.step(steps, std::move(step));
    }
    return v_.path(std::move(steps), out);
  }

  template <class Repeated, class Element>
  bool each(const Repeated& in, Result& out, Element element) {
    return v_.list(
        static_cast<std::size_t>(in.size()), [&, i = 0](Result& r) mutable { return element(in[i++], r); },
        out);
  }

  bool elements(const ArrayValue& m, Result& out) {
    switch (m.values_case()) {
      case ArrayValue::kAnyValues:
        return each(m.any_values().value(), out, [&](const AnyValue& v, Result& r) { return any(v, r); });
      case ArrayValue::kFloatValues:
        return each(m.float_values().value(), out, [&](float v, Result& r) { return v_.single(v, r); });
      case ArrayValue::kFloatIntValues:
        return each(m.float_int_values().value(), out,
                    [&](std::int32_t v, Result& r) { return v_.single(static_cast<float>(v), r); });
      case ArrayValue::kDoubleValues:
        return each(m.double_values().value(), out, [&](double v, Result& r) { return v_.real(v, r); });
      case ArrayValue::kDoubleFloatValues:
        return each(m.double_float_values().value(), out,
                    [&](float v, Result& r) { return v_.real(static_cast<double>(v), r); });
      case ArrayValue::kDoubleIntValues:
        return each(m.double_int_values().value(), out,
                    [&](std::int64_t v, Result& r) { return v_.real(static_cast<double>(v), r); });
      case ArrayValue::kIntValues:
        return each(m.int_values().value(), out, [&](std::int64_t v, Result& r) { return v_.integer(v, r); });
      case ArrayValue::kBoolValues:
        return each(m.bool_values().value(), out, [&](bool v, Result& r) { return v_.boolean(v, r); });
      case ArrayValue::kNullValues: return v_.nulls(m.null_values().count(), out);
      case ArrayValue::kUuidValues: return cell_wire::uuid_list(v_, m.uuid_values(), out);
      case ArrayValue::kDateTimeValues:
        return each(m.date_time_values().value(), out,
                    [&](std::int64_t v, Result& r) { return v_.date_time(v, r); });
      case ArrayValue::kStringValues:
        return each(m.string_values().value(), out,
                    [&](const std::string& v, Result& r) { return v_.text(v, r); });
      case ArrayValue::kBlobValues:
        return each(m.blob_values().value(), out,
                    [&](const std::string& v, Result& r) { return v_.blob(v, r); });
      case ArrayValue::kGeometryValues:
        return each(m.geometry_values().value(), out,
                    [&](const GeometryValue& g, Result& r) { return geometry(g, r); });
      default: return v_.no_array(out);
    }
  }

  Visitor& v_;
  int depth_ = 0;
};

}  // namespace lorengraph
