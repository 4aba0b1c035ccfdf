#include "cell_reader.h"

#include "cell_tape.h"

#include <google/protobuf/stubs/common.h>

#include <climits>
#include <stdexcept>

#include "native_values.h"

namespace lorengraph::cell_wire {

namespace {

// The packed uint32 part lengths as a range, for for_each_part.
class PackedLengths {
 public:
  explicit PackedLengths(std::string_view packed) : packed_(packed) {}

  class iterator {
   public:
    explicit iterator(Bytes b) : b_(b) { advance(); }
    std::uint32_t operator*() const { return value_; }
    iterator& operator++() {
      advance();
      return *this;
    }
    bool operator!=(const iterator& other) const { return at_ != other.at_; }

   private:
    void advance() {
      at_ = b_.p;
      if (b_.empty()) return;
      std::uint64_t v = 0;
      read_varint(b_, v);
      value_ = static_cast<std::uint32_t>(v);
    }
    Bytes b_;
    const char* at_ = nullptr;  // where the current element starts; the end when done
    std::uint32_t value_ = 0;
  };

  iterator begin() const { return iterator(Bytes(packed_)); }
  iterator end() const { return iterator(Bytes(packed_.substr(packed_.size()))); }

 private:
  std::string_view packed_;
};

bool read_flag(Bytes& b, std::uint32_t type, bool& flag) {
  std::uint64_t v;
  if (type != kVarint || !read_varint(b, v)) return false;
  flag = v != 0;
  return true;
}

bool read_packed(Bytes& b, std::uint32_t type, bool thirty_two_bit, std::string_view& payload,
                 std::size_t& count) {
  return type == kLength && read_length_delimited(b, payload) &&
         count_varints(payload, thirty_two_bit, count);
}

// Calls read(field, wire_type, bytes) for each field of a message whose fields are numbered 1
// to Fields; false at an unknown field, one seen before, or when read returns false. `seen`
// tells which fields were there.
template <std::uint32_t Fields, class Read>
bool read_each_field_once(std::string_view message, bool (&seen)[Fields + 1], Read read) {
  Bytes b(message);
  while (!b.empty()) {
    std::uint32_t field, type;
    if (!read_tag(b, field, type) || field > Fields || seen[field]) return false;
    seen[field] = true;
    if (!read(field, type, b)) return false;
  }
  return true;
}

bool read_default_geometry(std::string_view message, GeometryWire& out) {
  bool seen[5] = {};
  return read_each_field_once<4>(message, seen, [&](std::uint32_t field, std::uint32_t type, Bytes& b) {
    return field == 1   ? read_flag(b, type, out.has_z)
           : field == 2 ? read_flag(b, type, out.has_m)
           : field == 3 ? read_packed(b, type, true, out.lengths, out.part_count)
                        : read_packed(b, type, false, out.coords, out.coord_count);
  });
}

// Parts that fit the coordinates, for the types that restore by parts: the rule checked here,
// as the bytes are read, and not again when the coordinates are restored or a plain form is
// built. A geometry that breaks it takes the full parse, which reports it.
bool parts_fit(const GeometryWire& g) {
  if (!restores_by_parts(geometry_type_from_wire(g.type))) return true;
  try {
    for_each_part(PackedLengths(g.lengths), g.coord_count, 2u + g.has_z + g.has_m,
                  [](std::size_t, std::size_t) {});
  } catch (const std::invalid_argument&) {
    return false;
  }
  return true;
}

}  // namespace

Utf8 utf8_kind(std::string_view text) {
  // ASCII, eight bytes at a time, needs no more checking.
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    if (word & 0x8080808080808080ull) break;
  }
  for (; i < text.size(); ++i) {
    if (static_cast<unsigned char>(text[i]) >= 0x80) {
      return google::protobuf::internal::IsStructurallyValidUTF8(text.data(), static_cast<int>(text.size()))
                 ? Utf8::other
                 : Utf8::invalid;
    }
  }
  return Utf8::ascii;
}

bool count_varints(std::string_view packed, bool thirty_two_bit, std::size_t& count) {
  // Each byte below 0x80 ends a varint; its length and its last byte bound its value as
  // read_varint and read_varint32 require.
  const std::size_t max_length = thirty_two_bit ? 5 : 10;
  const std::uint8_t max_last = thirty_two_bit ? 0x0F : 0x01;
  std::size_t n = 0, length = 0;
  for (const char c : packed) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (++length == max_length && byte > max_last) return false;
    if (byte < 0x80) {
      ++n;
      length = 0;
    }
  }
  if (length != 0) return false;  // the last one is cut
  count = n;
  return true;
}

bool read_geometry(std::string_view message, bool& has_default, GeometryWire& out) {
  bool seen[4] = {};
  const bool read =
      read_each_field_once<3>(message, seen, [&](std::uint32_t field, std::uint32_t type, Bytes& b) {
        if (field == 1) {
          std::uint32_t wire_type;
          if (type != kVarint || !read_varint32(b, wire_type)) return false;
          out.type = static_cast<std::int32_t>(wire_type);
          return true;
        }
        std::string_view inner;
        return type == kLength && read_length_delimited(b, inner) &&
               (field != 2 || read_default_geometry(inner, out));
      });
  has_default = seen[2];
  // Both members of the oneof: the later one wins, which this route leaves to the parse.
  return read && !(seen[2] && seen[3]) && (!has_default || parts_fit(out));
}

void unpack_geometry(const GeometryWire& wire, geometry_t& g) {
  g.geometry_type = geometry_type_from_wire(wire.type);
  g.has_z = wire.has_z;
  g.has_m = wire.has_m;
  g.lengths.clear();
  g.lengths.reserve(wire.part_count);
  for_each_varint(wire.lengths, [&](std::uint64_t v) {
    g.lengths.push_back(static_cast<std::int32_t>(static_cast<std::uint32_t>(v)));
  });
  g.coords.clear();
  g.coords.reserve(wire.coord_count);
  for_each_varint(wire.coords,
                  [&](std::uint64_t v) { g.coords.push_back(static_cast<double>(zigzag64(v))); });
}

namespace {

// Records what the reader reads: one tape entry per value.
class TapeRecorder {
 public:
  using Result = char;
  explicit TapeRecorder(CellTape& tape) : tape_(tape) {}

  bool null(Result&) { return push(TapeKind::null); }
  bool no_array(Result&) { return push(TapeKind::no_array); }
  bool text(std::string_view v, bool ascii, Result&) {
    tape_.push_bytes(TapeKind::text, v, ascii);
    return true;
  }
  bool blob(std::string_view v, Result&) {
    tape_.push_bytes(TapeKind::blob, v);
    return true;
  }
  bool uuid(const char* v, Result&) {
    tape_.push_bytes(TapeKind::uuid, std::string_view(v, 16));
    return true;
  }
  bool single(float v, Result&) {
    tape_.push_real(TapeKind::single, v);
    return true;
  }
  bool real(double v, Result&) {
    tape_.push_real(TapeKind::real, v);
    return true;
  }
  bool integer(std::int64_t v, Result&) { return push(TapeKind::integer, v); }
  bool boolean(bool v, Result&) { return push(TapeKind::boolean, v); }
  bool date_time(std::int64_t millis, Result&) { return push(TapeKind::date_time, millis); }
  bool geometry(const GeometryWire& g, Result&) {
    tape_.push_geometry(g);
    return true;
  }
  template <class Next>
  bool list(std::size_t n, Next next, Result& out) {
    tape_.push_list(n);
    for (std::size_t i = 0; i < n; ++i) {
      if (!next(out)) return false;
    }
    return true;
  }

 private:
  bool push(TapeKind kind, std::int64_t v = 0) {
    tape_.push(kind, v);
    return true;
  }
  CellTape& tape_;
};

}  // namespace

bool record_cell(std::string_view message, CellTape& tape) {
  if (message.size() > static_cast<std::size_t>(INT_MAX)) return false;
  const std::size_t mark = tape.size();
  TapeRecorder recorder(tape);
  char unused;
  if (CellReader<TapeRecorder>(recorder).any(message, unused)) return true;
  tape.truncate(mark);
  return false;
}

bool read_native_value(std::string_view message, const DecodingContext& context, value_t& out) {
  if (message.size() > static_cast<std::size_t>(INT_MAX)) return false;
  NativeValues visitor(context);
  // A cell that fails to decode (a date beyond a time point, a geometry restoring refuses)
  // is left to the parse, which fails where the stream's order puts it.
  try {
    return CellReader<NativeValues>(visitor).any(message, out);
  } catch (const std::invalid_argument&) {
    return false;
  } catch (const std::overflow_error&) {
    return false;
  }
}

}  // namespace lorengraph::cell_wire
