#include "cell_check.h"

#include <stdexcept>

#include "geometry.h"
#include "value.pb.h"

namespace pb = ovraPBuffer::graph;
using google::protobuf::RepeatedPtrField;

namespace lorengraph {

namespace {

// Walks a value in the order decoding does, stopping where decoding stops (an empty key, a
// path whose counts differ or whose steps are invalid), so it fails on the same inputs.
class Checker {
 public:
  explicit Checker(const DecodingContext& context) : context_(context) {}

  void any(const pb::AnyValue& message) {
    const pb::AnyValue* m = &message;
    while (m->value_case() == pb::AnyValue::kWrappedValue) m = &m->wrapped_value();
    switch (m->value_case()) {
      case pb::AnyValue::kPrimitiveValue:
        if (m->primitive_value().value_case() == pb::PrimitiveValue::kGeometryValue) {
          geometry(m->primitive_value().geometry_value());
        }
        break;
      case pb::AnyValue::kArrayValue: array(m->array_value()); break;
      case pb::AnyValue::kObjectValue: properties(m->object_value().properties()); break;
      case pb::AnyValue::kEntityValue: entity(m->entity_value()); break;
      case pb::AnyValue::kRelationshipValue: relationship(m->relationship_value()); break;
      case pb::AnyValue::kPathValue: path(m->path_value()); break;
      default: break;
    }
  }

 private:
  void geometry(const pb::GeometryValue& m) {
    if (m.geometry_case() != pb::GeometryValue::kDefaultGeometry) return;
    const auto type = geometry_type_from_wire(m.geometry_type());
    if (!restores_by_parts(type)) return;
    const auto& d = m.default_geometry();
    const std::uint64_t width = 2u + d.has_z() + d.has_m();
    for_each_part(d.lengths(), static_cast<std::uint64_t>(d.coords_size()), width,
                  [](std::size_t, std::size_t) {});
  }

  // False at the first empty key, as decoding gives up on the list there.
  bool properties(const RepeatedPtrField<pb::KeyValuePair>& pairs) {
    for (const pb::KeyValuePair& pair : pairs) {
      if (pair.key().empty()) return false;
      if (pair.has_value()) any(pair.value());
    }
    return true;
  }

  bool entity(const pb::EntityValue& m) {
    if (!properties(m.properties())) return false;
    if (m.has_id()) any(m.id());
    return true;
  }

  bool relationship(const pb::RelationshipValue& m) {
    if (!properties(m.properties())) return false;
    if (m.has_id()) any(m.id());
    if (m.has_origin_id()) any(m.origin_id());
    if (m.has_destination_id()) any(m.destination_id());
    return true;
  }

  void path(const pb::PathValue& m) {
    if (m.entities_size() != m.relationships_size() + 1) return;
    for (int i = 0; i < m.entities_size(); ++i) {
      if (!entity(m.entities(i))) return;
      if (i == m.relationships_size()) break;
      if (!relationship(m.relationships(i))) return;
    }
  }

  void array(const pb::ArrayValue& m) {
    switch (m.values_case()) {
      case pb::ArrayValue::kAnyValues:
        for (const pb::AnyValue& element : m.any_values().value()) any(element);
        break;
      case pb::ArrayValue::kNullValues: take_nulls(context_, m.null_values().count()); break;
      case pb::ArrayValue::kGeometryValues:
        for (const pb::GeometryValue& g : m.geometry_values().value()) geometry(g);
        break;
      default: break;
    }
  }

  const DecodingContext& context_;
};

}  // namespace

void check_any_value(const DecodingContext& context, const pb::AnyValue& message) {
  Checker(context).any(message);
}

}  // namespace lorengraph
