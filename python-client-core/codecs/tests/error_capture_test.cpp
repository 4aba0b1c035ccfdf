// How the request encoders turn what escapes an encoding into their stored error record.
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>

#include "error.h"
#include "error_capture.h"

namespace lorengraph {
namespace {

// The table pins how capture_encoding maps each failure. std::invalid_argument and the statuses
// for an invalid argument, a missing implementation and a missing spatial reference become -1. The
// other statuses become -998 with a fixed text. Other standard exceptions also become -998 but
// keep their what() text. Anything else, and a run that leaves neither bytes nor an error, becomes
// -999.
TEST(ErrorCapture, EachKindOfFailureGetsItsCode) {
  const char* const no_quantization =
      "Geometry quantization not possible without valid spatial reference info. Maybe XY resolution was not "
      "set?";
  struct Case {
    const char* name;
    std::function<void()> encode;
    std::int64_t code;
    std::string message;
  };
  const Case cases[] = {
      {"invalid argument", [] { throw std::invalid_argument("Empty search query."); }, -1,
       "Empty search query."},
      {"status -3", [] { throw_status_error(KG_E_INVALIDARG); }, -1, "Invalid argument."},
      {"status -5", [] { throw_status_error(KG_E_NOTIMPL); }, -1, "Not implemented."},
      {"status -6", [] { throw_status_error(KG_E_NO_SPATIAL_REFERENCE); }, -1, no_quantization},
      {"status -4", [] { throw_status_error(KG_E_BAD_STATE); }, -998, "Unexpected failure."},
      {"status -2", [] { throw_status_error(KG_E_NULL); }, -998, "Unexpected failure."},
      {"status -1", [] { throw_status_error(KG_E_FAIL); }, -998, "Unexpected failure."},
      {"domain error", [] { throw std::domain_error("cannot divide 1 by 0."); }, -998,
       "cannot divide 1 by 0."},
      {"out of memory", [] { throw std::bad_alloc(); }, -998, std::bad_alloc().what()},
      {"not a standard exception", [] { throw 42; }, -999, "Unexpected failure."},
      {"neither bytes nor an error", [] {}, -999, "Unexpected failure."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EncodingResult result;
    // If a failed encoding ran after a success, the old bytes must not survive beside the new
    // error.
    result.byte_buffer.bytes = "stale";  // reset before the encoding runs
    capture_encoding(result, [&] { c.encode(); });
    EXPECT_EQ(result.error.error_code, c.code);
    EXPECT_EQ(result.error.error_message, c.message);
    // Even the run that does nothing ends with empty bytes; with no error either, that is why it
    // counts as a failure.
    EXPECT_TRUE(result.byte_buffer.bytes.empty());
    // present() holds in every case, so an error alone, with no bytes, makes the result present.
    EXPECT_TRUE(result.present());
  }
}

// A stale error from an earlier run is cleared once the encoding leaves bytes and throws nothing.
TEST(ErrorCapture, BytesWithoutAFailureAreASuccess) {
  EncodingResult result;
  result.error = kg_error_t{-1, "stale"};
  capture_encoding(result, [&] { result.byte_buffer.bytes = "\x0A\x01q"; });
  EXPECT_TRUE(result.error.empty());
  EXPECT_EQ(result.byte_buffer.bytes, "\x0A\x01q");
}

}  // namespace
}  // namespace lorengraph
