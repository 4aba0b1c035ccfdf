// The in-memory geometry. The quantization arithmetic that rewrites `coords` lives beside it.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

namespace lorengraph {

// Unscoped on purpose: the Python enumeration compares equal to plain integers.
// 6 and 8 have no member; a decoded geometry may still carry any 32-bit value.
enum ovraGeometryType : std::int32_t {
  ovraGeometryNull = 0,
  ovraGeometryPoint = 1,
  ovraGeometryMultipoint = 2,
  ovraGeometryPolyline = 3,
  ovraGeometryPolygon = 4,
  ovraGeometryEnvelope = 5,
  ovraGeometryAny = 7,
  ovraGeometryMultiPatch = 9,
};

// Whether the service quantizes result geometries for display or for editing.
enum class ovraQuantizeMode : std::int32_t { view = 0, edit = 1 };

struct geometry_t : std::enable_shared_from_this<geometry_t> {
  bool has_z = false;
  bool has_m = false;
  ovraGeometryType geometry_type = ovraGeometryNull;
  std::vector<std::int32_t> lengths;  // points per part, in part order
  std::vector<double> coords;         // x, y[, z][, m] per point, part after part
};

// Values per point: x, y, then z and m when present.
inline std::size_t point_width(const geometry_t& g) { return 2u + g.has_z + g.has_m; }

// Calls fn(index of the part's first value, number of points) for each part in order, after
// checking that the part starts inside the `size` coordinate values and ends within them; a
// part that does not fit raises std::invalid_argument("Invalid geometry."). `lengths` holds
// points per part as 32-bit numbers (the wire's unsigned ones read as signed).
template <class Lengths, class Fn>
void for_each_part(const Lengths& lengths, std::uint64_t size, std::uint64_t width, Fn&& fn) {
  std::uint64_t start = 0;  // in points
  for (const auto wire_length : lengths) {
    const auto length = static_cast<std::int32_t>(wire_length);
    // start * width < size keeps start small, so none of these products can overflow.
    if (length < 0 || start * width >= size || (start + static_cast<std::uint64_t>(length)) * width > size) {
      throw std::invalid_argument("Invalid geometry.");
    }
    fn(static_cast<std::size_t>(start * width), static_cast<std::size_t>(length));
    start += static_cast<std::uint64_t>(length);
  }
}

template <class Fn>
void for_each_part(const geometry_t& g, Fn&& fn) {
  for_each_part(g.lengths, g.coords.size(), point_width(g), std::forward<Fn>(fn));
}

// The same walk over a decoded geometry, whose parts were checked as it was read (read_geometry,
// MessageReader::geometry): the rule is not checked again.
template <class Fn>
void for_each_read_part(const geometry_t& g, Fn&& fn) {
  const std::size_t width = point_width(g);
  std::size_t start = 0;  // in points
  for (const std::int32_t length : g.lengths) {
    fn(start * width, static_cast<std::size_t>(length));
    start += static_cast<std::size_t>(length);
  }
}

// Whether restoring coordinates walks the parts (and so checks them).
inline bool restores_by_parts(ovraGeometryType type) {
  return type == ovraGeometryMultipoint || type == ovraGeometryPolyline || type == ovraGeometryPolygon ||
         type == ovraGeometryEnvelope || type == ovraGeometryMultiPatch;
}

}  // namespace lorengraph
