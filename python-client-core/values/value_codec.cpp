/*
 * Converts value_t values into protocol-buffer AnyValue messages and back. The Encoder visits the
 * variant: scalars go into PrimitiveValue members, numbers into the narrowest member that holds
 * them exactly, and arrays whose elements share one suitable alternative into one typed array.
 * Mixed arrays and property lists recurse through any(), while the Encoder tracks the wire level
 * and throws once a message would sit too deep. Decoding builds a NativeValues visitor and a
 * MessageReader for each call; calls that share one DecodingContext draw on the same null budget
 * through take_nulls.
 */
#include "value_codec.h"

#include <cfloat>
#include <cmath>
#include <stdexcept>
#include <type_traits>

#include "error.h"
#include "native_values.h"
#include "nesting.h"
#include "objects.h"
#include "value.pb.h"
#include "wire_depth.h"

namespace pb = ovraPBuffer::graph;
using google::protobuf::RepeatedPtrField;

namespace lorengraph {

namespace {

// The small range is -2^20 to 2^20-1. Every integer in it is exact in a float's 24-bit
// significand.
constexpr std::int64_t kSmallIntMin = -1048576;  // integers sent as short varints
constexpr std::int64_t kSmallIntMax = 1048575;
// Wide integers lie in [-2^48, 2^48).
constexpr std::int64_t kWideIntLimit = std::int64_t{1} << 48;
// 2^63 is exact as a double. Testing d < 2^63 keeps the int64 cast defined, and -2^63 itself is
// INT64_MIN.
constexpr double kInt64Limit = 9223372036854775808.0;  // 2^63

// ---- The narrowest exact wire member of a number ------------------------------------------

// x truncated to 32 bits, when that is exact and small.
bool single_as_small_int(float x, std::int32_t& t) {
  // The test is written negated so that NaN, for which every comparison is false, is refused. Both
  // bounds are exact as floats.
  if (!(x >= static_cast<float>(kSmallIntMin) && x <= static_cast<float>(kSmallIntMax))) return false;
  t = static_cast<std::int32_t>(x);
  // Truncating and comparing again rejects fractions: 2.5f truncates to 2, and 2.0f != 2.5f.
  return static_cast<float>(t) == x;
}

// The classes run from narrowest to widest. full_double is the default, used when no narrower
// class applies.
enum class DoubleClass { small, float_only, wide_integer, full_double };

struct DoubleForm {
  DoubleClass kind = DoubleClass::full_double;
  std::int64_t integer = 0;  // for small and wide_integer
  float single = 0;          // for small and float_only
};

DoubleForm classify_double(double d) {
  DoubleForm form;
  // NaN is excluded, and so is any finite value beyond FLT_MAX, whose conversion to float would be
  // undefined. Infinity is allowed. The round trip keeps 0.5 but rejects 0.1.
  const bool float_exact = !std::isnan(d) && (std::isinf(d) || std::fabs(d) <= FLT_MAX) &&
                           static_cast<double>(static_cast<float>(d)) == d;
  bool integral = false;
  // The cast happens only inside the int64 range. NaN fails both comparisons, so integral stays
  // false.
  if (d >= -kInt64Limit && d < kInt64Limit) {
    form.integer = static_cast<std::int64_t>(d);
    integral = static_cast<double>(form.integer) == d;
  }
  if (float_exact) form.single = static_cast<float>(d);
  // 3.0 is small. 0.5 is float_only. 2^30 is integral and exact as a float but outside the small
  // range, so it is float_only. 2^40+1 needs 41 bits, so it is wide_integer. 1e300 is full_double.
  if (integral && float_exact && form.integer >= kSmallIntMin && form.integer <= kSmallIntMax) {
    form.kind = DoubleClass::small;
  } else if (float_exact) {
    form.kind = DoubleClass::float_only;
  } else if (integral && form.integer >= -kWideIntLimit && form.integer < kWideIntLimit) {
    form.kind = DoubleClass::wide_integer;
  }
  return form;
}

void write_single(float x, pb::PrimitiveValue* m) {
  std::int32_t t;
  // 7.0f goes as float_int_value 7, while 7.5f goes as float_value.
  if (single_as_small_int(x, t)) {
    m->set_float_int_value(t);
  } else {
    m->set_float_value(x);
  }
}

void write_double(double d, pb::PrimitiveValue* m) {
  const DoubleForm form = classify_double(d);
  switch (form.kind) {
    case DoubleClass::small:
    // Small and wide integers share double_int_value, so the single stored for a small value goes
    // unused here.
    case DoubleClass::wide_integer: m->set_double_int_value(form.integer); break;
    case DoubleClass::float_only: m->set_double_float_value(form.single); break;
    case DoubleClass::full_double: m->set_double_value(d); break;
  }
}

// One wire form must hold every element. {1.0, 0.5} goes as floats, since small values are
// float-exact. {1.0, 2^40+1} goes as integers. {0.5, 2^40+1} goes as doubles.
void write_double_array(const std::vector<value_t>& values, pb::ArrayValue* m) {
  bool any_float_only = false, any_wide_integer = false, any_double = false;
  for (const value_t& v : values) {
    switch (classify_double(std::get<double>(v)).kind) {
      case DoubleClass::float_only: any_float_only = true; break;
      case DoubleClass::wide_integer: any_wide_integer = true; break;
      case DoubleClass::full_double: any_double = true; break;
      case DoubleClass::small: break;
    }
  }
  // Float-only and wide-integer elements together fit neither narrow form: send doubles.
  if (any_double || (any_float_only && any_wide_integer)) {
    auto* out = m->mutable_double_values()->mutable_value();
    out->Reserve(static_cast<int>(values.size()));
    for (const value_t& v : values) out->AddAlreadyReserved(std::get<double>(v));
  } else if (any_float_only) {
    auto* out = m->mutable_double_float_values()->mutable_value();
    out->Reserve(static_cast<int>(values.size()));
    for (const value_t& v : values) out->AddAlreadyReserved(static_cast<float>(std::get<double>(v)));
  } else {
    auto* out = m->mutable_double_int_values()->mutable_value();
    out->Reserve(static_cast<int>(values.size()));
    // The cast is exact, because only small and wide_integer elements reach this branch and both
    // are integral within int64.
    for (const value_t& v : values) out->AddAlreadyReserved(static_cast<std::int64_t>(std::get<double>(v)));
  }
}

void write_single_array(const std::vector<value_t>& values, pb::ArrayValue* m) {
  std::vector<std::int32_t> small;
  small.reserve(values.size());
  for (const value_t& v : values) {
    std::int32_t t;
    // The scan stops at the first element that is not small. {1, 2, 2.5} gathers two ints, so the
    // whole array is sent as floats.
    if (!single_as_small_int(std::get<float>(v), t)) break;
    small.push_back(t);
  }
  if (small.size() == values.size()) {
    m->mutable_float_int_values()->mutable_value()->Add(small.begin(), small.end());
    return;
  }
  auto* out = m->mutable_float_values()->mutable_value();
  out->Reserve(static_cast<int>(values.size()));
  for (const value_t& v : values) out->AddAlreadyReserved(std::get<float>(v));
}

// Alternatives that never get a typed array.
bool needs_mixed_array(std::size_t alternative) {
  // Bools, strings and alternatives 10 to 14 (objects, entities, relationships, paths and arrays)
  // always go element by element through any_values.
  return alternative == 1 /* bool */ || alternative == 7 /* string */ || alternative >= 10;
}

// ---- Encoding -------------------------------------------------------------------------------

// Tracks the wire level of the AnyValue being written (the request's outermost message is
// level 0) and refuses any message a parser could not read back. A value that contains
// itself ends here too, long before the stack could overflow.
class Encoder {
 public:
  // context_ is only referenced, so the context must outlive the Encoder. Every entry point below
  // creates the Encoder within the call.
  Encoder(const QuantizationContext& context, int level) : context_(context), level_(level) {}

  // Every value writes at least one member message, one level below its AnyValue.
  std::int32_t any(value_t& value, pb::AnyValue* m) {
    // This checks the member one level below the AnyValue. The visit passes class alternatives by
    // non-const reference, so the write overloads can move out of them.
    reach(1);
    return std::visit([&](auto& v) { return write(v, m); }, value);
  }

  // The pairs' holder is one level below level_, the pairs two, their values three. The
  // list is emptied once every pair is written.
  std::int32_t properties(PropertyList& list, RepeatedPtrField<pb::KeyValuePair>* out) {
    // The pairs are appended after any already in out.
    out->Reserve(out->size() + list.key_count());
    // The Deeper object's destructor restores level_ on every return and on a throw, so the
    // caller's level is unchanged afterwards.
    const Deeper deeper(level_, 3);
    for (auto& [key, value] : list.mutable_pairs()) {
      auto* pair = out->Add();
      pair->set_key(key);
      const std::int32_t status = any(value, pair->mutable_value());
      // On failure the list is not cleared, though values already written may have been moved out.
      if (status < 0) return status;
    }
    list.clear();
    return KG_OK;
  }

  // `message_level` is the level of `m`; its default_geometry sits one below.
  std::int32_t geometry(const std::shared_ptr<geometry_t>& g, pb::GeometryValue* m, int message_level) {
    // The depth check comes before the null check, so a null geometry at too deep a level throws
    // rather than returning a code.
    if (message_level + 1 > kMaxWireDepth) throw std::invalid_argument(kWireDepthFailure);
    if (!g) return KG_E_INVALIDARG;
    if (!context_.is_set) return KG_E_NO_SPATIAL_REFERENCE;
    // MultiPatch returns a code here. Any other type with no wire number throws just below.
    if (g->geometry_type == ovraGeometryMultiPatch) return KG_E_NOTIMPL;
    const int wire_type = geometry_type_to_wire(g->geometry_type);
    if (wire_type < 0) throw std::invalid_argument("unsupported geometry type");

    m->set_geometry_type(static_cast<ovraPBuffer::OvraTypes_GeometryType>(wire_type));
    auto* d = m->mutable_default_geometry();
    d->set_has_z(g->has_z);
    d->set_has_m(g->has_m);
    // The coordinates copied below are the ones left in g after quantize_coordinates.
    quantize_coordinates(*g, context_);
    for (const std::int32_t length : g->lengths) d->add_lengths(static_cast<std::uint32_t>(length));
    // Reserve takes an int, so more than INT_MAX coordinates cannot be reserved. By this point the
    // type, flags and lengths have already been written.
    if (g->coords.size() > 2147483647u) return KG_E_INVALIDARG;
    auto* coords = d->mutable_coords();
    coords->Reserve(static_cast<int>(g->coords.size()));
    // Each coordinate is truncated to int64 by the cast.
    for (const double c : g->coords) coords->AddAlreadyReserved(static_cast<std::int64_t>(c));
    return KG_OK;
  }

 private:
  // Moves the current level down for one nested write.
  class Deeper {
   public:
    // The constructor adds the levels and the destructor subtracts them. Copying is deleted so
    // that no level is removed twice.
    Deeper(int& level, int levels) : level_(level), levels_(levels) { level_ += levels_; }
    ~Deeper() { level_ -= levels_; }
    Deeper(const Deeper&) = delete;
    Deeper& operator=(const Deeper&) = delete;

   private:
    int& level_;
    int levels_;
  };

  // Refuses a message `levels` below the current AnyValue when a parser could not read it.
  void reach(int levels) const {
    // With level_ 98, a reach of 3 gives 101 > 100 and throws.
    if (level_ + levels > kMaxWireDepth) throw std::invalid_argument(kWireDepthFailure);
  }

  pb::PrimitiveValue* primitive(pb::AnyValue* m) { return m->mutable_primitive_value(); }

  // Scalars always succeed.
  std::int32_t write(null_t, pb::AnyValue* m) {
    primitive(m)->set_null_value(false);
    return KG_OK;
  }
  std::int32_t write(bool v, pb::AnyValue* m) {
    primitive(m)->set_bool_value(v);
    return KG_OK;
  }
  std::int32_t write(std::int64_t v, pb::AnyValue* m) {
    primitive(m)->set_int_value(v);
    return KG_OK;
  }
  std::int32_t write(float v, pb::AnyValue* m) {
    write_single(v, primitive(m));
    return KG_OK;
  }
  std::int32_t write(double v, pb::AnyValue* m) {
    write_double(v, primitive(m));
    return KG_OK;
  }
  std::int32_t write(uuid_t& v, pb::AnyValue* m) {
    primitive(m)->set_uuid_value(v.bytes.data(), v.bytes.size());
    return KG_OK;
  }
  std::int32_t write(time_point_t v, pb::AnyValue* m) {
    // Nanoseconds below one millisecond are dropped.
    primitive(m)->set_date_time_value(millis_from_time_point(v));
    return KG_OK;
  }
  std::int32_t write(std::string& v, pb::AnyValue* m) {
    // The string is moved out of the caller's value.
    primitive(m)->set_string_value(std::move(v));
    return KG_OK;
  }
  std::int32_t write(blob_t& v, pb::AnyValue* m) {
    primitive(m)->set_blob_value(std::move(v.bytes));
    return KG_OK;
  }
  std::int32_t write(std::shared_ptr<geometry_t>& g, pb::AnyValue* m) {
    // The AnyValue is at level_, primitive_value at +1 and geometry_value at +2. geometry() then
    // checks default_geometry at +3.
    return geometry(g, primitive(m)->mutable_geometry_value(), level_ + 2);
  }
  std::int32_t write(std::shared_ptr<ObjectValue>& o, pb::AnyValue* m) {
    if (!o) return KG_E_INVALIDARG;
    return properties(o->properties, m->mutable_object_value()->mutable_properties());
  }
  std::int32_t write(std::shared_ptr<EntityValue>& e, pb::AnyValue* m) {
    if (!e) return KG_E_INVALIDARG;
    auto* out = m->mutable_entity_value();
    out->set_label(e->type_name);
    return properties(e->properties, out->mutable_properties());
  }
  std::int32_t write(std::shared_ptr<RelationshipValue>& r, pb::AnyValue* m) {
    if (!r) return KG_E_INVALIDARG;
    auto* out = m->mutable_relationship_value();
    out->set_type(r->type_name);
    return properties(r->properties, out->mutable_properties());
  }
  // Paths are never encoded.
  std::int32_t write(std::shared_ptr<PathValue>&, pb::AnyValue*) { return KG_E_NOTIMPL; }
  std::int32_t write(std::shared_ptr<ArrayValue>& a, pb::AnyValue* m) {
    return array(a, m->mutable_array_value());
  }

  std::int32_t array(const std::shared_ptr<ArrayValue>& a, pb::ArrayValue* m) {
    // A null array gives KG_E_NOTIMPL, while a null object, entity or relationship gives
    // KG_E_INVALIDARG.
    if (!a) return KG_E_NOTIMPL;
    std::vector<value_t>& values = a->values;
    if (values.empty()) {
      m->Clear();
      // An empty array has no element type to choose, so the message is cleared and 1 is returned
      // instead of KG_OK.
      return 1;
    }
    const std::size_t kind = values.front().index();
    bool same = true;
    for (const value_t& v : values) same = same && v.index() == kind;
    // A typed array needs every element on one alternative. {int, double} goes mixed.
    if (!same || needs_mixed_array(kind)) return mixed_array(values, m);
    // array_value sits at level_+1 and a typed message at +2. uuid_values is a bytes field of
    // array_value itself.
    if (kind != 5) reach(2);  // the typed array's message (uuids are plain bytes)

    switch (kind) {
      // Only the count is sent. Decoding bounds it through take_nulls.
      case 0: m->mutable_null_values()->set_count(static_cast<std::int64_t>(values.size())); return KG_OK;
      case 2: {
        auto* out = m->mutable_int_values()->mutable_value();
        out->Reserve(static_cast<int>(values.size()));
        for (const value_t& v : values) out->AddAlreadyReserved(std::get<std::int64_t>(v));
        return KG_OK;
      }
      case 3: write_single_array(values, m); return KG_OK;
      case 4: write_double_array(values, m); return KG_OK;
      case 5: {
        std::string* out = m->mutable_uuid_values();
        // The 16-byte uuids are concatenated, so 3 uuids give a 48-byte string.
        out->reserve(values.size() * 16);
        for (const value_t& v : values) {
          const auto& bytes = std::get<uuid_t>(v).bytes;
          out->append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        }
        return KG_OK;
      }
      case 6: {
        auto* out = m->mutable_date_time_values()->mutable_value();
        out->Reserve(static_cast<int>(values.size()));
        for (const value_t& v : values)
          out->AddAlreadyReserved(millis_from_time_point(std::get<time_point_t>(v)));
        return KG_OK;
      }
      case 8: {
        auto* out = m->mutable_blob_values()->mutable_value();
        out->Reserve(static_cast<int>(values.size()));
        // Each blob is moved, leaving the element's bytes emptied.
        for (value_t& v : values) out->Add(std::move(std::get<blob_t>(v).bytes));
        return KG_OK;
      }
      // Only alternative 9 reaches here. Each element GeometryValue sits at level_+3: array_value,
      // geometry_values, then the element. A failure returns with the earlier geometries already
      // written.
      default: {  // 9: geometries
        auto* out = m->mutable_geometry_values()->mutable_value();
        for (value_t& v : values) {
          const std::int32_t status =
              geometry(std::get<std::shared_ptr<geometry_t>>(v), out->Add(), level_ + 3);
          if (status < 0) return status;
        }
        return KG_OK;
      }
    }
  }

  // The elements sit three levels below: array_value, any_values, the element.
  std::int32_t mixed_array(std::vector<value_t>& values, pb::ArrayValue* m) {
    auto* out = m->mutable_any_values()->mutable_value();
    out->Reserve(static_cast<int>(values.size()));
    // Raising the level lets each element's any() see its own AnyValue level: an array in an
    // AnyValue at level 10 has elements at 13.
    const Deeper deeper(level_, 3);
    for (value_t& v : values) {
      const std::int32_t status = any(v, out->Add());
      if (status < 0) return status;
    }
    return KG_OK;
  }

  const QuantizationContext& context_;
  int level_;
};

}  // namespace

// Null, MultiPatch and other types give -1. The Encoder refuses MultiPatch before calling this.
int geometry_type_to_wire(ovraGeometryType type) {
  switch (type) {
    case ovraGeometryPoint: return ovraPBuffer::OvraTypes::ovraGeometryTypePoint;
    case ovraGeometryMultipoint: return ovraPBuffer::OvraTypes::ovraGeometryTypeMultipoint;
    case ovraGeometryPolyline: return ovraPBuffer::OvraTypes::ovraGeometryTypePolyline;
    case ovraGeometryPolygon: return ovraPBuffer::OvraTypes::ovraGeometryTypePolygon;
    case ovraGeometryEnvelope: return ovraPBuffer::OvraTypes::ovraGeometryTypeEnvelope;
    default: return -1;
  }
}

// Wire numbers not listed read as ovraGeometryNull.
ovraGeometryType geometry_type_from_wire(int wire) {
  switch (wire) {
    case ovraPBuffer::OvraTypes::ovraGeometryTypePoint: return ovraGeometryPoint;
    case ovraPBuffer::OvraTypes::ovraGeometryTypeMultipoint: return ovraGeometryMultipoint;
    case ovraPBuffer::OvraTypes::ovraGeometryTypePolyline: return ovraGeometryPolyline;
    case ovraPBuffer::OvraTypes::ovraGeometryTypePolygon: return ovraGeometryPolygon;
    case ovraPBuffer::OvraTypes::ovraGeometryTypeMultipatch: return ovraGeometryMultiPatch;
    case ovraPBuffer::OvraTypes::ovraGeometryTypeEnvelope: return ovraGeometryEnvelope;
    default: return ovraGeometryNull;
  }
}

std::int32_t encode_any_value(const QuantizationContext& context, value_t& value, pb::AnyValue* message,
                              int level) {
  if (message == nullptr) return KG_E_NULL;
  return Encoder(context, level).any(value, message);
}

std::int32_t encode_geometry(const QuantizationContext& context, const std::shared_ptr<geometry_t>& geometry,
                             pb::GeometryValue* message, int level) {
  // The Encoder level and message_level are both level, so default_geometry is checked at level+1.
  return Encoder(context, level).geometry(geometry, message, level);
}

// The writer's level is that of an AnyValue whose member would hold the pairs.
std::int32_t encode_property_list(const QuantizationContext& context, PropertyList& properties,
                                  RepeatedPtrField<pb::KeyValuePair>* out, int owner_level) {
  // With owner_level 0 the Encoder starts at -1, so the pairs sit at 1, their value AnyValues at 2
  // and the values' members are checked at 3.
  return Encoder(context, owner_level - 1).properties(properties, out);
}

void take_nulls(const DecodingContext& context, std::int64_t count) {
  // The check comes before the subtraction, so the budget never goes below zero. With a budget of
  // 16777216 and a count of 10, 16777206 remain. The budget is mutable, so a const context can
  // still be drawn on.
  if (count < 0 || count > context.null_budget) throw std::length_error("Null array count out of range.");
  context.null_budget -= count;
}

namespace {

template <class Message, class Read>
value_t decode(const DecodingContext& context, Message& message, Read read) {
  // A fresh visitor and reader are built on each call; only the context's budget carries over
  // between calls.
  NativeValues visitor(context);
  MessageReader<NativeValues> reader(visitor);
  value_t out;
  (reader.*read)(message, out);
  return out;
}

}  // namespace

value_t decode_any_value(const DecodingContext& context, pb::AnyValue& message) {
  return decode(context, message, &MessageReader<NativeValues>::any);
}

value_t decode_array_value(const DecodingContext& context, pb::ArrayValue& message) {
  return decode(context, message, &MessageReader<NativeValues>::array);
}

value_t decode_primitive_value(const DecodingContext& context, pb::PrimitiveValue& message) {
  return decode(context, message, &MessageReader<NativeValues>::primitive);
}

// The geometry message is const, unlike the others, whose strings and blobs decoding moves out.
value_t decode_geometry(const DecodingContext& context, const pb::GeometryValue& message) {
  return decode(context, message, &MessageReader<NativeValues>::geometry);
}

}  // namespace lorengraph
