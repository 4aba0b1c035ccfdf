// A value as one line of text, every bit of its numbers included, so that the codec's results
// compare as strings (the value tests and the tape's test describe values alike).
#pragma once

#include <memory>
#include <sstream>
#include <string>

#include "geometry.h"
#include "objects.h"
#include "value.h"

namespace lorengraph::testing {

// Declared ahead because show(PropertyList) and show_named call it before its definition, while it
// in turn calls them for nested objects.
inline std::string show(const value_t& v);

// A geometry as text, every bit of its coordinates included.
inline void show_geometry(std::ostringstream& out, const geometry_t& g) {
  out << "geometry:" << g.geometry_type << (g.has_z ? "z" : "") << (g.has_m ? "m" : "") << " lengths";
  for (const auto l : g.lengths) out << " " << l;
  out << " coords";
  // Coordinates print in hexfloat because show() set that flag on this same stream before calling,
  // so two geometries read alike only if every coordinate bit matches.
  for (const auto c : g.coords) out << " " << c;
}

inline std::string show(const PropertyList& list) {
  std::string out = "{";
  // Pairs print in list order, each closed by ';', so an empty list reads "{}" and the same pairs
  // in another order compare unequal.
  for (const auto& [key, value] : list.key_value_pairs()) out += key + "=" + show(value) + ";";
  return out + "}";
}

template <class Named>
std::string show_named(const char* kind, const std::shared_ptr<Named>& n) {
  // A null pointer reads as the kind followed by "(none)", e.g. "entity(none)".
  if (!n) return std::string(kind) + "(none)";
  return std::string(kind) + ":" + n->type_name + " id=" + show(n->id) + " " + show(n->properties);
}

inline std::string show(const value_t& v) {
  std::ostringstream out;
  // Hexfloat changes only floating output; a bool still prints as 1 or 0 and integers stay
  // decimal.
  out << std::hexfloat;
  switch (v.index()) {
    case 0: out << "null"; break;
    case 1: out << "bool:" << std::get<bool>(v); break;
    case 2: out << "int:" << std::get<std::int64_t>(v); break;
    case 3: out << "float:" << std::get<float>(v); break;
    case 4: out << "double:" << std::get<double>(v); break;
    case 5:
      out << "uuid:";
      // Each byte is cast to int so it prints as a decimal number, not as a character, and is
      // followed by '.'.
      for (const auto b : std::get<uuid_t>(v).bytes) out << static_cast<int>(b) << ".";
      break;
    // The full nanosecond count is shown, so any sub-millisecond part lost on the wire makes two
    // times differ.
    case 6: out << "time:" << std::get<time_point_t>(v).time_since_epoch().count(); break;
    case 7: out << "string:" << std::get<std::string>(v); break;
    case 8: out << "blob:" << std::get<blob_t>(v).bytes; break;
    case 9: {
      const auto& g = std::get<std::shared_ptr<geometry_t>>(v);
      if (!g) return "geometry(none)";
      show_geometry(out, *g);
      break;
    }
    case 10: {
      const auto& o = std::get<std::shared_ptr<ObjectValue>>(v);
      return o ? "object" + show(o->properties) : "object(none)";
    }
    case 11: return show_named("entity", std::get<std::shared_ptr<EntityValue>>(v));
    case 12: {
      const auto& r = std::get<std::shared_ptr<RelationshipValue>>(v);
      if (!r) return "relationship(none)";
      return show_named("relationship", r) + " from=" + show(r->origin_id) + " to=" + show(r->destination_id);
    }
    case 13: {
      const auto& p = std::get<std::shared_ptr<PathValue>>(v);
      if (!p) return "path(none)";
      out << "path[";
      // Entities and relationships interleave while relationships remain: 3 entities and 2
      // relationships give e0,r0,e1,r1,e2.
      for (int i = 0; i < p->entity_count(); ++i) {
        out << show(value_t(p->entities[static_cast<std::size_t>(i)])) << ",";
        if (i < p->relationship_count())
          out << show(value_t(p->relationships[static_cast<std::size_t>(i)])) << ",";
      }
      out << "]";
      break;
    }
    default: {
      // Index 14 is the only alternative left, the array.
      const auto& a = std::get<std::shared_ptr<ArrayValue>>(v);
      if (!a) return "array(none)";
      out << "array[";
      for (const value_t& e : a->values) out << show(e) << ",";
      out << "]";
    }
  }
  return out.str();
}

}  // namespace lorengraph::testing
