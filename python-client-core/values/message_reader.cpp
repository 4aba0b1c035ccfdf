/*
 * Turns a parsed geometry message's default form into a geometry_t, and walks the part lengths of
 * types that restore by parts against the coordinate count before any visitor sees the geometry.
 */
#include "message_reader.h"

namespace lorengraph {

void unpack_geometry(const ovraPBuffer::graph::GeometryValue& message, geometry_t& g) {
  const auto& d = message.default_geometry();
  g.geometry_type = geometry_type_from_wire(message.geometry_type());
  g.has_z = d.has_z();
  g.has_m = d.has_m();
  g.lengths.assign(d.lengths().begin(), d.lengths().end());
  g.coords.assign(d.coords().begin(), d.coords().end());
}

void check_parts(const ovraPBuffer::graph::GeometryValue& m) {
  if (!restores_by_parts(geometry_type_from_wire(m.geometry_type()))) return;
  const auto& d = m.default_geometry();
  // Values per point are x and y plus one each for z and m, so a geometry with z but no m has a
  // width of 3.
  const std::uint64_t width = 2u + d.has_z() + d.has_m();
  for_each_part(d.lengths(), static_cast<std::uint64_t>(d.coords_size()), width,
                [](std::size_t, std::size_t) {});
}

}  // namespace lorengraph
