// What checking a cell's bytes records of it, so that whoever builds the cell later reads this
// tape instead of the bytes: one walk of the bytes per cell. A tape is a flat sequence of
// small entries, one per value in reading order; an array is an entry with its count followed
// by its elements' entries, and a geometry four entries (see TapeGeometry). Text and blobs stay
// views of the bytes, which must outlive the tape.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "cell_reader.h"

namespace lorengraph::cell_wire {

enum class TapeKind : std::uint8_t {
  null,
  no_array,  // an array message with no member, or uuids not a multiple of 16 bytes
  text,      // UTF-8 (checked), `ascii` telling whether every byte is below 0x80
  blob,
  uuid,    // `bytes` points at 16 bytes
  single,  // a 32-bit float
  real,
  integer,
  boolean,    // `integer` is 0 or 1
  date_time,  // `integer` milliseconds since 1970
  geometry,   // then three more entries; see TapeGeometry
  list,       // `size` elements follow, each its own entries
};

struct TapeEntry {
  TapeKind kind;
  bool ascii;          // text only
  std::uint32_t size;  // bytes of text and blobs, elements of a list (a cell holds at most INT_MAX bytes)
  union {
    const char* bytes;
    float single;
    double real;
    std::int64_t integer;
  };
};
static_assert(sizeof(TapeEntry) == 16, "a tape entry is two words");

// The tape of the cells of one chunk's rows.
class CellTape {
 public:
  std::size_t size() const { return entries_.size(); }
  const TapeEntry* at(std::size_t index) const { return entries_.data() + index; }
  void truncate(std::size_t size) {
    if (size < entries_.size()) entries_.resize(size);
  }
  void clear() { entries_.clear(); }

  void push(TapeKind kind, std::int64_t integer) {
    TapeEntry& e = entries_.emplace_back();
    e.kind = kind;
    e.integer = integer;
  }
  void push_bytes(TapeKind kind, std::string_view bytes, bool ascii = false) {
    TapeEntry& e = entries_.emplace_back();
    e.kind = kind;
    e.ascii = ascii;
    e.size = static_cast<std::uint32_t>(bytes.size());
    e.bytes = bytes.data();
  }
  void push_real(TapeKind kind, double v) {
    TapeEntry& e = entries_.emplace_back();
    e.kind = kind;
    if (kind == TapeKind::single) {
      e.single = static_cast<float>(v);
    } else {
      e.real = v;
    }
  }
  void push_list(std::size_t n) {
    TapeEntry& e = entries_.emplace_back();
    e.kind = TapeKind::list;
    e.size = static_cast<std::uint32_t>(n);
  }
  void push_geometry(const GeometryWire& g);

 private:
  std::vector<TapeEntry> entries_;
};

// A geometry's four entries: [geometry: size = wire type, integer = has_z | has_m << 1],
// [size = part count, integer = coordinate count], [bytes, size: packed lengths], [bytes, size:
// packed coordinates]. Its parts fit its coordinates: the bytes were checked when read.
struct TapeGeometry {
  static constexpr std::size_t kEntries = 4;
  // The geometry whose first entry is `e`.
  static GeometryWire read(const TapeEntry* e);
};

inline void CellTape::push_geometry(const GeometryWire& g) {
  TapeEntry& head = entries_.emplace_back();
  head.kind = TapeKind::geometry;
  head.size = static_cast<std::uint32_t>(g.type);
  head.integer = static_cast<std::int64_t>(g.has_z) | static_cast<std::int64_t>(g.has_m) << 1;
  TapeEntry& counts = entries_.emplace_back();
  counts.kind = TapeKind::integer;
  counts.size = static_cast<std::uint32_t>(g.part_count);
  counts.integer = static_cast<std::int64_t>(g.coord_count);
  push_bytes(TapeKind::blob, g.lengths);
  push_bytes(TapeKind::blob, g.coords);
}

inline GeometryWire TapeGeometry::read(const TapeEntry* e) {
  GeometryWire g;
  g.type = static_cast<std::int32_t>(e[0].size);
  g.has_z = (e[0].integer & 1) != 0;
  g.has_m = (e[0].integer & 2) != 0;
  g.part_count = e[1].size;
  g.coord_count = static_cast<std::size_t>(e[1].integer);
  g.lengths = std::string_view(e[2].bytes, e[2].size);
  g.coords = std::string_view(e[3].bytes, e[3].size);
  return g;
}

// Checks a cell's bytes exactly as check_cell does and, when they take this route, appends
// their tape; false (the tape as it was) otherwise.
bool record_cell(std::string_view message, CellTape& tape);

}  // namespace lorengraph::cell_wire
