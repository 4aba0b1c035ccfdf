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

}  // namespace lorengraph
