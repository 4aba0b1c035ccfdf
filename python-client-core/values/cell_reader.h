// Reads a query result cell (an AnyValue message) straight from its wire bytes, for the shapes
// services send for plain data: primitives, default geometries, and arrays of scalars or of
// such cells. A reader builds its own objects through a visitor, with no parsed message in
// between.
//
// Anything else makes read_cell return false and leaves the cell to the full message parse:
// other kinds (objects, entities, relationships, paths, wrapped values, null and geometry
// arrays), a field that appears twice or is unknown, a wire type a field does not have,
// repeated scalars sent unpacked, over-long varints, two-byte tags, non-UTF-8 text, parts that
// do not fit their coordinates, deep nesting. For every cell it accepts, the parse accepts it
// too and the visitor is given exactly the values the parsed message holds.
#pragma once

#include <climits>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "geometry.h"
#include "quantization.h"
#include "value.h"

namespace lorengraph {
struct DecodingContext;
}

namespace lorengraph::cell_wire {

// How deep arrays of cells may nest on this route; deeper ones take the full parse, which
// counts levels against its own limit.
constexpr int kMaxArrayNesting = 8;

enum WireType : std::uint32_t { kVarint = 0, kFixed64 = 1, kLength = 2, kFixed32 = 5 };

// A cursor over one message's bytes.
struct Bytes {
  const char* p;
  const char* end;

  explicit Bytes(std::string_view s) : p(s.data()), end(s.data() + s.size()) {}
  bool empty() const { return p == end; }
  std::size_t size() const { return static_cast<std::size_t>(end - p); }
};

// A varint of up to ten bytes whose tenth byte is 0 or 1, so that its value is exactly the
// 64 bits the parse keeps; longer or wider ones are refused.
inline bool read_varint(Bytes& b, std::uint64_t& value) {
  std::uint64_t v = 0;
  for (int shift = 0; shift < 70 && b.p != b.end; shift += 7) {
    const auto byte = static_cast<std::uint8_t>(*b.p++);
    if (shift == 63 && byte > 1) return false;
    v |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
    if (byte < 0x80) {
      value = v;
      return true;
    }
  }
  return false;
}

// A varint of up to five bytes that fits 32 bits.
inline bool read_varint32(Bytes& b, std::uint32_t& value) {
  std::uint64_t v;
  const char* start = b.p;
  if (!read_varint(b, v) || b.p - start > 5 || v > 0xFFFFFFFFu) return false;
  value = static_cast<std::uint32_t>(v);
  return true;
}

inline std::int64_t zigzag64(std::uint64_t v) {
  return static_cast<std::int64_t>(v >> 1) ^ -static_cast<std::int64_t>(v & 1);
}
inline std::int32_t zigzag32(std::uint32_t v) {
  return static_cast<std::int32_t>(v >> 1) ^ -static_cast<std::int32_t>(v & 1);
}

// A one-byte tag (fields 1 to 15).
inline bool read_tag(Bytes& b, std::uint32_t& field, std::uint32_t& wire_type) {
  if (b.p == b.end) return false;
  const auto byte = static_cast<std::uint8_t>(*b.p);
  if (byte >= 0x80 || (byte >> 3) == 0) return false;
  ++b.p;
  field = byte >> 3;
  wire_type = byte & 7u;
  return true;
}

// The bytes of a length-delimited field.
inline bool read_length_delimited(Bytes& b, std::string_view& out) {
  std::uint32_t length;
  if (!read_varint32(b, length) || length > b.size()) return false;
  out = std::string_view(b.p, length);
  b.p += length;
  return true;
}

// The next field, which must be length-delimited field `number`: its bytes.
inline bool read_message_field(Bytes& b, std::uint32_t number, std::string_view& out) {
  std::uint32_t field, type;
  return read_tag(b, field, type) && field == number && type == kLength && read_length_delimited(b, out);
}

template <class T>
T read_fixed(const char* p) {
  T v;
  std::memcpy(&v, p, sizeof v);  // the wire is little-endian, as is every platform we build on
  return v;
}

inline bool read_fixed_field(Bytes& b, std::size_t size, const char*& at) {
  if (b.size() < size) return false;
  at = b.p;
  b.p += size;
  return true;
}

// Text as the parse accepts it: structurally valid UTF-8, and whether it is plain ASCII.
enum class Utf8 { invalid, ascii, other };
Utf8 utf8_kind(std::string_view text);
inline bool is_valid_utf8(std::string_view text) { return utf8_kind(text) != Utf8::invalid; }

// The one field a message may hold here: none (false with `present` unset), or exactly one
// whose tag is read into field/wire_type and whose payload follows at b.p.
inline bool read_only_tag(Bytes& b, bool& present, std::uint32_t& field, std::uint32_t& wire_type) {
  present = !b.empty();
  return !present || read_tag(b, field, wire_type);
}

// A geometry as its message holds it: the packed parts and coordinates still on the wire.
struct GeometryWire {
  std::int32_t type = 0;  // as the wire carries it
  bool has_z = false;
  bool has_m = false;
  std::string_view lengths;  // packed uint32
  std::string_view coords;   // packed sint64
  std::size_t part_count = 0;
  std::size_t coord_count = 0;
};

// Decodes a packed varint payload checked by count_varints.
template <class Fn>
void for_each_varint(std::string_view packed, Fn&& fn) {
  Bytes b(packed);
  std::uint64_t v;
  while (!b.empty() && read_varint(b, v)) fn(v);
}

// Elements of a packed varint payload; false when one is cut or over-long (for 32-bit
// members, when one needs more than 32 bits).
bool count_varints(std::string_view packed, bool thirty_two_bit, std::size_t& count);

// The geometry's fields, at most once each, and parts that fit the coordinates when its type
// restores by parts: the one place where the bytes of a geometry are held to that rule (a
// parsed geometry is held to it by MessageReader::geometry).
bool read_geometry(std::string_view message, bool& has_default, GeometryWire& out);

// Fills `g` (type, flags, lengths, coordinates in grid units) from a geometry read_geometry took.
void unpack_geometry(const GeometryWire& wire, geometry_t& g);

// Uuids packed 16 bytes each, as both value readers meet them; no array when the bytes are
// not a multiple of 16.
template <class Visitor, class Result>
bool uuid_list(Visitor& v, std::string_view bytes, Result& out) {
  if (bytes.size() % 16 != 0) return v.no_array(out);
  return v.list(
      bytes.size() / 16,
      [&, at = bytes.data()](Result& r) mutable {
        const char* id = at;
        at += 16;
        return v.uuid(id, r);
      },
      out);
}

// The visitor interface, with Result the type of what it builds:
//   bool null(Result&), no_array(Result&) (an array message with no member, or uuids whose
//   bytes are not a multiple of 16), text(std::string_view utf8, bool ascii, Result&),
//   blob(std::string_view,
//   Result&), uuid(const char* sixteen_bytes, Result&), single(float, Result&), real(double,
//   Result&), integer(std::int64_t, Result&), boolean(bool, Result&), date_time(std::int64_t
//   millis, Result&), geometry(const GeometryWire&, Result&),
//   list(std::size_t n, Next next, Result&) which must call next(Result& element) n times in
//   order, stopping at the first that returns false.
// A visitor returns false only to give up (read_cell then returns false).
template <class Visitor>
class CellReader {
 public:
  using Result = typename Visitor::Result;
  explicit CellReader(Visitor& visitor) : v_(visitor) {}

  bool any(std::string_view message, Result& out, int nesting = 0) {
    Bytes b(message);
    bool present;
    std::uint32_t field, type;
    if (!read_only_tag(b, present, field, type)) return false;
    if (!present) return v_.null(out);
    std::string_view inner;
    if (type != kLength || !read_length_delimited(b, inner) || !b.empty()) return false;
    if (field == 1) return primitive(inner, out);
    if (field == 2 && nesting < kMaxArrayNesting) return array(inner, out, nesting);
    return false;
  }

 private:
  bool primitive(std::string_view message, Result& out) {
    Bytes b(message);
    bool present;
    std::uint32_t field, type;
    if (!read_only_tag(b, present, field, type)) return false;
    if (!present) return v_.null(out);
    bool ok = false;
    if (type == kVarint) {
      std::uint64_t v;
      if (!read_varint(b, v)) return false;
      switch (field) {
        case 3:
          ok = v <= 0xFFFFFFFFu && b.p - message.data() <= 6 &&
               v_.single(static_cast<float>(zigzag32(static_cast<std::uint32_t>(v))), out);
          break;
        case 6: ok = v_.real(static_cast<double>(zigzag64(v)), out); break;
        case 7: ok = v_.integer(zigzag64(v), out); break;
        case 8: ok = v_.boolean(v != 0, out); break;
        case 12: ok = v_.null(out); break;
        case 13: ok = v_.date_time(static_cast<std::int64_t>(v), out); break;
        default: return false;
      }
    } else if (type == kFixed32) {
      const char* at;
      if ((field != 2 && field != 5) || !read_fixed_field(b, 4, at)) return false;
      const float v = read_fixed<float>(at);
      ok = field == 2 ? v_.single(v, out) : v_.real(v, out);
    } else if (type == kFixed64) {
      const char* at;
      if (field != 4 || !read_fixed_field(b, 8, at)) return false;
      ok = v_.real(read_fixed<double>(at), out);
    } else if (type == kLength) {
      std::string_view bytes;
      if (!read_length_delimited(b, bytes)) return false;
      switch (field) {
        case 1: ok = text(bytes, out); break;
        case 9: ok = bytes.size() == 16 ? v_.uuid(bytes.data(), out) : v_.null(out); break;
        case 10: ok = v_.blob(bytes, out); break;
        case 11: {
          bool has_default;
          GeometryWire g;
          ok = read_geometry(bytes, has_default, g) && (has_default ? v_.geometry(g, out) : v_.null(out));
          break;
        }
        default: return false;
      }
    }
    return ok && b.empty();
  }

  bool text(std::string_view bytes, Result& out) {
    const Utf8 kind = utf8_kind(bytes);
    return kind != Utf8::invalid && v_.text(bytes, kind == Utf8::ascii, out);
  }

  bool array(std::string_view message, Result& out, int nesting) {
    Bytes b(message);
    bool present;
    std::uint32_t field, type;
    if (!read_only_tag(b, present, field, type)) return false;
    if (!present) return v_.no_array(out);
    std::string_view inner;
    if (type != kLength || !read_length_delimited(b, inner) || !b.empty()) return false;
    switch (field) {
      case 2: return cells(inner, out, nesting + 1);
      case 3: return fixed_list<float>(inner, out, [&](float v, Result& r) { return v_.single(v, r); });
      case 6: return fixed_list<float>(inner, out, [&](float v, Result& r) { return v_.real(v, r); });
      case 4:
        return varint_list(inner, true, out, [&](std::uint64_t v, Result& r) {
          return v_.single(static_cast<float>(zigzag32(static_cast<std::uint32_t>(v))), r);
        });
      case 5: return fixed_list<double>(inner, out, [&](double v, Result& r) { return v_.real(v, r); });
      case 7:
        return varint_list(inner, false, out, [&](std::uint64_t v, Result& r) {
          return v_.real(static_cast<double>(zigzag64(v)), r);
        });
      case 8:
        return varint_list(inner, false, out,
                           [&](std::uint64_t v, Result& r) { return v_.integer(zigzag64(v), r); });
      case 9:
        return varint_list(inner, false, out,
                           [&](std::uint64_t v, Result& r) { return v_.boolean(v != 0, r); });
      case 11: return uuid_list(v_, inner, out);
      case 12:
        return varint_list(inner, false, out, [&](std::uint64_t v, Result& r) {
          return v_.date_time(static_cast<std::int64_t>(v), r);
        });
      case 13: return repeated_bytes(inner, true, out);
      case 14: return repeated_bytes(inner, false, out);
      default: return false;
    }
  }

  // The payload of a packed repeated field 1, the only field its message may hold.
  static bool packed_payload(std::string_view message, std::string_view& payload) {
    Bytes b(message);
    bool present;
    std::uint32_t field, type;
    if (!read_only_tag(b, present, field, type)) return false;
    payload = {};
    if (!present) return true;
    return field == 1 && type == kLength && read_length_delimited(b, payload) && b.empty();
  }

  template <class T, class Element>
  bool fixed_list(std::string_view message, Result& out, Element element) {
    std::string_view payload;
    if (!packed_payload(message, payload) || payload.size() % sizeof(T) != 0) return false;
    return v_.list(
        payload.size() / sizeof(T),
        [&, at = payload.data()](Result& r) mutable {
          const T value = read_fixed<T>(at);
          at += sizeof(T);
          return element(value, r);
        },
        out);
  }

  template <class Element>
  bool varint_list(std::string_view message, bool thirty_two_bit, Result& out, Element element) {
    std::string_view payload;
    std::size_t n;
    if (!packed_payload(message, payload) || !count_varints(payload, thirty_two_bit, n)) return false;
    Bytes b(payload);
    return v_.list(
        n,
        [&](Result& r) {
          std::uint64_t v = 0;
          read_varint(b, v);
          return element(v, r);
        },
        out);
  }

  // A repeated length-delimited field 1, the only field its message may hold: each occurrence
  // is one element, refused unless accept(bytes), built by element(bytes, Result&).
  template <class Accept, class Element>
  bool repeated_field(std::string_view message, Result& out, Accept accept, Element element) {
    std::size_t n = 0;
    for (Bytes b(message); !b.empty(); ++n) {
      std::string_view bytes;
      if (!read_message_field(b, 1, bytes) || !accept(bytes)) return false;
    }
    Bytes again(message);
    return v_.list(
        n,
        [&](Result& r) {
          std::string_view bytes;
          read_message_field(again, 1, bytes);
          return element(bytes, r);
        },
        out);
  }

  // Strings or blobs, one per occurrence. Texts are checked as a whole before the first is
  // built, then their kinds taken again as each is built.
  bool repeated_bytes(std::string_view message, bool is_text, Result& out) {
    return repeated_field(
        message, out, [&](std::string_view bytes) { return !is_text || is_valid_utf8(bytes); },
        [&](std::string_view bytes, Result& r) { return is_text ? text(bytes, r) : v_.blob(bytes, r); });
  }

  // An AnyValueArray: each occurrence is one cell.
  bool cells(std::string_view message, Result& out, int nesting) {
    return repeated_field(
        message, out, [](std::string_view) { return true; },
        [&](std::string_view bytes, Result& r) { return any(bytes, r, nesting); });
  }

  Visitor& v_;
};

// Builds nothing; the base of visitors that only check.
struct NoVisitor {
  using Result = char;
  bool null(Result&) { return true; }
  bool no_array(Result&) { return true; }
  bool single(float, Result&) { return true; }
  bool text(std::string_view, bool, Result&) { return true; }
  bool text(const std::string&, Result&) { return true; }
  bool blob(std::string_view, Result&) { return true; }
  bool uuid(const char*, Result&) { return true; }
  bool real(double, Result&) { return true; }
  bool integer(std::int64_t, Result&) { return true; }
  bool boolean(bool, Result&) { return true; }
  bool date_time(std::int64_t, Result&) { return true; }
  bool geometry(const GeometryWire&, Result&) { return true; }
  template <class Next>
  bool list(std::size_t n, Next next, Result& out) {
    for (std::size_t i = 0; i < n; ++i) {
      if (!next(out)) return false;
    }
    return true;
  }
};

// The cell as the native decoder would decode its parsed message, in `context`; false
// (nothing to rely on in `out`) when it does not take this route, which includes every value
// whose decoding fails, such as a date no time point holds.
bool read_native_value(std::string_view message, const DecodingContext& context, value_t& out);

}  // namespace lorengraph::cell_wire
