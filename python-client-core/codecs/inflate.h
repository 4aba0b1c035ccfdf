// Decompression of compressed result frames.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

namespace lorengraph {

// Inflates gzip or zlib streams (told apart by their own header; gzip members may follow
// one another). One decompressor and one output buffer serve every call.
class Inflater {
 public:
  Inflater();
  ~Inflater();
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  // False for corrupt or truncated input, or output beyond 2 GiB, with the reason in
  // `message`; also false, with over_limit() set, once the output would pass `limit` bytes.
  // Otherwise output() holds the inflated bytes until the next call.
  bool inflate(std::string_view in, std::string& message, std::size_t limit = SIZE_MAX);
  bool over_limit() const { return over_limit_; }
  std::string_view output() const { return std::string_view(buffer_.get(), size_); }
  // Frees the output buffer (it grows back on the next call).
  void release();

 private:
  bool grow(std::size_t limit);

  z_stream stream_{};
  bool initialised_ = false;
  struct Free {
    void operator()(char* p) const { std::free(p); }
  };
  std::unique_ptr<char, Free> buffer_;
  std::size_t capacity_ = 0;
  std::size_t size_ = 0;
  bool over_limit_ = false;
};

}  // namespace lorengraph
