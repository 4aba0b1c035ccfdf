// How deep protocol-buffer messages may nest. Parsers refuse anything deeper (this is the
// runtime's default recursion limit, which every decoder here parses with), so the encoders
// refuse a value that would need more levels: the service could not read it back.
#pragma once

namespace lorengraph {

// Levels below the outermost message of a request or answer (which is level 0).
constexpr int kMaxWireDepth = 100;

inline constexpr const char* kWireDepthFailure =
    "Value is nested more than 100 message levels deep on the wire or contains itself.";

}  // namespace lorengraph
