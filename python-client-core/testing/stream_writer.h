// Test helpers that write query result streams the way the service does: wire messages
// behind varint length prefixes, frames optionally gzip or zlib compressed with zlib itself,
// and a printable description of decoded values to compare rows with.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "geometry.h"
#include "objects.h"
#include "query.pb.h"
#include "value.h"
#include "value.pb.h"

namespace lorengraph::test_streams {

namespace pb = ovraPBuffer::graph;

// Writes base-128 with the low seven bits first and the high bit set on every byte but the last.
// For 300: (300 & 0x7F) | 0x80 = 0xAC, then 300 >> 7 = 2 gives 0x02, so the bytes are AC 02. Zero
// gives the single byte 0x00.
inline std::string varint(std::uint64_t value) {
  std::string out;
  while (value >= 0x80) {
    out.push_back(static_cast<char>((value & 0x7F) | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<char>(value));
  return out;
}

// The message's bytes behind their length prefix.
inline std::string framed(std::string_view bytes) { return varint(bytes.size()) + std::string(bytes); }
// The prefix counts the bytes of the serialization.
inline std::string framed(const google::protobuf::MessageLite& message) {
  return framed(message.SerializeAsString());
}

enum class Compression { none, gzip, zlib };

// Compresses with zlib's own deflate: window bits 15 write a zlib stream, 15 + 16 a gzip one.
inline std::string compress(std::string_view in, Compression kind, int level = Z_DEFAULT_COMPRESSION) {
  // none returns the input unchanged, so uncompressed frames are written raw.
  if (kind == Compression::none) return std::string(in);
  // Zero-initialising leaves zalloc, zfree and opaque null, so zlib uses its default allocator.
  z_stream z{};
  // The gzip variant adds 16 to the window bits, giving 31.
  const int window_bits = kind == Compression::gzip ? 15 + 16 : 15;
  if (deflateInit2(&z, level, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  // deflateBound gives an upper bound on the output for this stream's settings, so a single
  // deflate call with Z_FINISH can finish inside the buffer. The buffer is then cut to total_out.
  std::string out(deflateBound(&z, static_cast<uLong>(in.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int status = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  // deflateEnd runs before the status check, so zlib's state is released even when the function
  // throws.
  deflateEnd(&z);
  if (status != Z_STREAM_END) throw std::runtime_error("deflate did not finish");
  return out;
}

// A header naming `columns`, with a transform holding `scale` (all four axes) and, when
// `with_translate`, the given translations.
inline pb::GraphQueryResultHeader header(const std::vector<std::string>& columns, double scale = 1,
                                         double x_translate = 0, double y_translate = 0,
                                         bool compressed = false) {
  // Scale goes on all four axes. Only x and y get a translation, and both are always set, with 0
  // by default.
  pb::GraphQueryResultHeader h;
  auto* s = h.mutable_transform()->mutable_scale();
  s->set_xscale(scale);
  s->set_yscale(scale);
  s->set_zscale(scale);
  s->set_mscale(scale);
  auto* t = h.mutable_transform()->mutable_translate();
  t->set_xtranslate(x_translate);
  t->set_ytranslate(y_translate);
  for (const std::string& c : columns) h.add_field_names(c);
  // This flag tells the decoder the frames are compressed. The caller must then pass each frame
  // through framed_frame with gzip or zlib itself.
  h.set_frames_compressed(compressed);
  return h;
}

inline pb::AnyValue int_cell(std::int64_t v) {
  pb::AnyValue a;
  a.mutable_primitive_value()->set_int_value(v);
  return a;
}
inline pb::AnyValue double_cell(double v) {
  pb::AnyValue a;
  a.mutable_primitive_value()->set_double_value(v);
  return a;
}
inline pb::AnyValue string_cell(const std::string& v) {
  pb::AnyValue a;
  a.mutable_primitive_value()->set_string_value(v);
  return a;
}
inline pb::AnyValue bool_cell(bool v) {
  pb::AnyValue a;
  a.mutable_primitive_value()->set_bool_value(v);
  return a;
}
inline pb::AnyValue null_cell() {
  pb::AnyValue a;
  a.mutable_primitive_value()->set_null_value(false);
  return a;
}
// A geometry cell as the service writes it: wire type, grid values (deltas within parts).
inline pb::AnyValue geometry_cell(int wire_type, const std::vector<std::uint32_t>& lengths,
                                  const std::vector<std::int64_t>& grid, bool has_z = false) {
  // The wire type is cast to the enum unchecked, and lengths and grid are copied as given without
  // checking that they fit. This lets seeds build geometries that decoding rejects.
  pb::AnyValue a;
  auto* g = a.mutable_primitive_value()->mutable_geometry_value();
  g->set_geometry_type(static_cast<ovraPBuffer::OvraTypes::GeometryType>(wire_type));
  auto* d = g->mutable_default_geometry();
  d->set_has_z(has_z);
  for (std::uint32_t l : lengths) d->add_lengths(l);
  for (std::int64_t c : grid) d->add_coords(c);
  return a;
}

inline pb::GraphQueryRow row(std::vector<pb::AnyValue> cells) {
  pb::GraphQueryRow r;
  for (auto& c : cells) *r.add_values() = std::move(c);
  return r;
}

inline pb::GraphQueryResultFrame frame(std::vector<pb::GraphQueryRow> rows) {
  pb::GraphQueryResultFrame f;
  for (auto& r : rows) *f.add_rows() = std::move(r);
  return f;
}

inline pb::GraphQueryResultFrame error_frame(std::int64_t code, const std::string& message) {
  pb::GraphQueryResultFrame f;
  f.mutable_error()->set_error_code(code);
  f.mutable_error()->set_error_message(message);
  return f;
}

// A frame behind its prefix, its bytes compressed as the header announces.
inline std::string framed_frame(const pb::GraphQueryResultFrame& f, Compression kind = Compression::none) {
  // Compression applies to the serialized frame, and the prefix counts the compressed bytes.
  return framed(compress(f.SerializeAsString(), kind));
}

// ---- Describing values, so rows can be compared as text ----

inline std::string hex_double(double v) {
  // %a prints the exact binary value, so two descriptions match only when the values are equal bit
  // for bit. For example, 0.5 prints as 0x1p-1, and 0 and -0 differ.
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%a", v);
  return buffer;
}

// Declared ahead because describe and describe_properties call each other.
inline std::string describe(const value_t& value);

inline std::string describe_properties(const PropertyList& list) {
  std::string out = "{";
  // Each pair is written as key=value followed by a comma, e.g. {name=s3:abc,}.
  for (const auto& [key, v] : list.key_value_pairs()) out += key + "=" + describe(v) + ",";
  return out + "}";
}

inline std::string describe_geometry(const geometry_t& g) {
  // The output is the type number, z and m flags, part lengths, a semicolon, then the coordinates.
  // For example, a polyline with z might start "g2z(3,;".
  std::string out = "g" + std::to_string(static_cast<int>(g.geometry_type)) + (g.has_z ? "z" : "") +
                    (g.has_m ? "m" : "") + "(";
  for (std::int32_t l : g.lengths) out += std::to_string(l) + ",";
  out += ";";
  for (double c : g.coords) out += hex_double(c) + ",";
  return out + ")";
}

inline std::string describe(const value_t& value) {
  // Each alternative gets a letter prefix, and a null shared_ptr prints its letter followed by
  // "-". Strings and blobs carry their length, so "ab" becomes s2:ab and a text containing " | "
  // cannot be confused with the row separator.
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, null_t>) {
          return "null";
        } else if constexpr (std::is_same_v<T, bool>) {
          return v ? "true" : "false";
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
          return "i" + std::to_string(v);
        } else if constexpr (std::is_same_v<T, float>) {
          // The float is widened to double for %a, which keeps it exact.
          return "f" + hex_double(v);
        } else if constexpr (std::is_same_v<T, double>) {
          return "d" + hex_double(v);
        } else if constexpr (std::is_same_v<T, uuid_t>) {
          std::string out = "u";
          // Each uuid byte is printed as a decimal number followed by a dot.
          for (auto b : v.bytes) out += std::to_string(b) + ".";
          return out;
        } else if constexpr (std::is_same_v<T, time_point_t>) {
          // Prints the time point's tick count since the epoch.
          return "t" + std::to_string(v.time_since_epoch().count());
        } else if constexpr (std::is_same_v<T, std::string>) {
          return "s" + std::to_string(v.size()) + ":" + v;
        } else if constexpr (std::is_same_v<T, blob_t>) {
          return "x" + std::to_string(v.bytes.size()) + ":" + v.bytes;
        } else if constexpr (std::is_same_v<T, std::shared_ptr<geometry_t>>) {
          return v ? describe_geometry(*v) : "g-";
        } else if constexpr (std::is_same_v<T, std::shared_ptr<ObjectValue>>) {
          return v ? "o" + describe_properties(v->properties) : "o-";
        } else if constexpr (std::is_same_v<T, std::shared_ptr<EntityValue>>) {
          return v ? "e:" + v->type_name + "#" + describe(v->id) + describe_properties(v->properties) : "e-";
        } else if constexpr (std::is_same_v<T, std::shared_ptr<RelationshipValue>>) {
          return v ? "r:" + v->type_name + "#" + describe(v->id) + ">" + describe(v->origin_id) + ">" +
                         describe(v->destination_id) + describe_properties(v->properties)
                   : "r-";
        } else if constexpr (std::is_same_v<T, std::shared_ptr<PathValue>>) {
          if (!v) return "p-";
          std::string out = "p[";
          // All entities come before all relationships, so their interleaving along the path is
          // not shown.
          for (const auto& e : v->entities) out += describe(value_t(e)) + ",";
          for (const auto& r : v->relationships) out += describe(value_t(r)) + ",";
          return out + "]";
        } else {
          // This branch compiles only for ArrayValue, so a new value_t alternative breaks the
          // build until it gets its own branch above.
          static_assert(std::is_same_v<T, std::shared_ptr<ArrayValue>>);
          if (!v) return "a-";
          std::string out = "a[";
          for (const value_t& e : v->values) out += describe(e) + ",";
          return out + "]";
        }
      },
      value);
}

inline std::string describe_row(const value_t* cells, std::size_t count) {
  std::string out;
  // Cells are joined with " | ", with no separator before the first. A count of 0 gives an empty
  // string.
  for (std::size_t i = 0; i < count; ++i) out += (i ? " | " : "") + describe(cells[i]);
  return out;
}

}  // namespace lorengraph::test_streams
