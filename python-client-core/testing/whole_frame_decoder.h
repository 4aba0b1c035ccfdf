// The query result decoder with every frame parsed whole as one message before its cells are
// decoded or checked: the reference that reading plain cells straight from the bytes is
// compared with, by the tests and the benchmarks.
#pragma once

#include <string_view>

#include "query_result_decoder.h"

namespace lorengraph {

class WholeFrameDecoder : public GraphQueryDecoder {
 public:
  using GraphQueryDecoder::GraphQueryDecoder;

 protected:
  bool take_plain_frame(std::string_view) override { return false; }
};

}  // namespace lorengraph
