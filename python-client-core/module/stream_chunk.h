// A chunk of a byte stream as the decoders take it: bytes, or a str taken as its UTF-8 bytes.
// It loads exactly as std::string does; its own type only makes help() name it bytes.
#pragma once

#include <string>
#include <utility>

#include <pybind11/pybind11.h>

namespace lorengraph::bindings {

struct StreamChunk {
  std::string bytes;
};

}  // namespace lorengraph::bindings

namespace pybind11::detail {

template <>
struct type_caster<lorengraph::bindings::StreamChunk> {
  PYBIND11_TYPE_CASTER(lorengraph::bindings::StreamChunk, const_name("bytes"));

  bool load(handle src, bool convert) {
    make_caster<std::string> text;
    if (!text.load(src, convert)) return false;
    value.bytes = cast_op<std::string&&>(std::move(text));
    return true;
  }
};

}  // namespace pybind11::detail
