// Compressed result frames: gzip and zlib told apart by their own headers, damaged streams
// ending in the decompressor's error, and frames that inflate to far more than they weigh.
#include <gtest/gtest.h>

#include <zlib.h>

#include <string>
#include <vector>

#include "decoder_run.h"
#include "inflate.h"
#include "stream_writer.h"

namespace lorengraph {
namespace {

using namespace test_streams;

// Checks that the decoder reads result frames compressed with gzip or zlib once the header sets
// the compression flag, choosing the format per frame from each frame's own bytes. Each test
// builds a whole stream from framed header and frame bytes, decodes it, and compares its rows or
// error with what a plain stream gives. Damaged compressed data must stop decoding with code -1
// and a message starting "zlib: ", after the rows of every sound frame before it.
const std::vector<std::string> kColumns = {"name", "where"};

// Three rows numbered first to first + 2, so sample_frame(0) and sample_frame(3) together give six
// distinct rows.
pb::GraphQueryResultFrame sample_frame(int first) {
  std::vector<pb::GraphQueryRow> rows;
  for (int i = first; i < first + 3; ++i) {
    rows.push_back(row({string_cell("row " + std::to_string(i)), geometry_cell(2, {2}, {i, i, 1, -1})}));
  }
  return frame(std::move(rows));
}

// The final true is the compression flag; without it the test at the end of this group shows
// compressed frames fail to parse.
std::string compressed_header() { return framed(header(kColumns, 0.5, 10, 20, true)); }

TEST(CompressedFrames, GzipAndZlibFramesGiveTheRowsOfPlainOnes) {
  const pb::GraphQueryResultFrame a = sample_frame(0), b = sample_frame(3);
  // The plain decode of the same two frames is the reference that every compressed variant must
  // match.
  const DecodeRun plain =
      run_decoder({framed(header(kColumns, 0.5, 10, 20)) + framed_frame(a) + framed_frame(b)});
  ASSERT_EQ(plain.rows.size(), 6u);
  ASSERT_TRUE(plain.error.empty());

  // Mixed pairs show that the format is read per frame and not fixed for the whole stream.
  const std::pair<Compression, Compression> kinds[] = {{Compression::gzip, Compression::gzip},
                                                       {Compression::zlib, Compression::zlib},
                                                       {Compression::gzip, Compression::zlib},
                                                       {Compression::zlib, Compression::gzip}};
  for (const auto& [first, second] : kinds) {
    const std::string stream = compressed_header() + framed_frame(a, first) + framed_frame(b, second);
    const DecodeRun run = run_decoder({stream});
    EXPECT_EQ(run.rows, plain.rows);
    EXPECT_TRUE(run.error.empty()) << run.error.error_message;
    // Feeding one byte per chunk makes the decompressor resume across every possible split.
    EXPECT_EQ(run_decoder(one_byte_chunks(stream)).rows, plain.rows);
  }
}

TEST(CompressedFrames, EmptyCompressedStreamsAndGzipMembersInARow) {
  const std::string bytes = sample_frame(0).SerializeAsString();
  // Cutting at byte 10 yields two gzip members back to back, so decoding must carry on past the
  // end of the first member.
  const std::string two_members =
      compress(bytes.substr(0, 10), Compression::gzip) + compress(bytes.substr(10), Compression::gzip);
  // The two empty streams inflate to nothing and add no rows, so all three rows come from
  // two_members.
  const DecodeRun run = run_decoder({compressed_header() + framed(compress("", Compression::gzip)) +
                                     framed(compress("", Compression::zlib)) + framed(two_members)});
  EXPECT_EQ(run.rows.size(), 3u);
  EXPECT_TRUE(run.error.empty()) << run.error.error_message;
}

TEST(CompressedFrames, DamagedStreamsEndInTheDecompressorsError) {
  const std::string frame_bytes = sample_frame(0).SerializeAsString();
  const std::string gz = compress(frame_bytes, Compression::gzip);
  const std::string zl = compress(frame_bytes, Compression::zlib);
  // In gzip the last byte belongs to the trailer's length field; in zlib it belongs to the
  // Adler-32 check.
  auto flip_last = [](std::string s) {
    s.back() = static_cast<char>(s.back() ^ 0x01);
    return s;
  };
  auto flip_at = [](std::string s, std::size_t i) {
    s[i] = static_cast<char>(s[i] ^ 0x10);
    return s;
  };
  const std::pair<const char*, std::string> cases[] = {
      {"gzip with a wrong length check", flip_last(gz)},
      {"zlib with a wrong data check", flip_last(zl)},
      {"gzip with a damaged magic number", flip_at(gz, 1)},
      {"zlib with a damaged header", flip_at(zl, 0)},
      {"gzip cut short", gz.substr(0, gz.size() - 5)},
      {"zlib cut short", zl.substr(0, zl.size() - 3)},
      {"gzip cut inside its header", gz.substr(0, 4)},
      {"gzip followed by garbage", gz + "garbage"},
      {"zlib followed by garbage", zl + "garbage"},
      {"gzip followed by one byte", gz + std::string(1, '\0')},
      {"an uncompressed frame", frame_bytes},
  };
  // A sound frame first shows that its three rows survive the failure that follows.
  const std::string good = framed_frame(sample_frame(10), Compression::gzip);
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    const DecodeRun run = run_decoder({compressed_header() + good + framed(bytes)});
    EXPECT_EQ(run.rows.size(), 3u);  // the frame before the damaged one
    EXPECT_EQ(run.error.error_code, -1);
    // rfind at position 0 tests for the prefix; the size check below requires some text after it.
    EXPECT_EQ(run.error.error_message.rfind("zlib: ", 0), 0u) << run.error.error_message;
    EXPECT_GT(run.error.error_message.size(), 6u);
    EXPECT_EQ(run.violation, "");
  }
}

TEST(CompressedFrames, ACompressedFrameWithoutTheHeadersFlagDoesNotParse) {
  for (Compression kind : {Compression::gzip, Compression::zlib}) {
    // Without the flag the compressed bytes are parsed as a plain frame and fail, yielding no
    // rows.
    const DecodeRun run = run_decoder({framed(header(kColumns)) + framed_frame(sample_frame(0), kind)});
    EXPECT_TRUE(run.rows.empty());
    EXPECT_EQ(run.error.error_code, -1);
    EXPECT_EQ(run.error.error_message, "Result frame parsing failure!");
  }
}

// A 64 MiB cell packed into about 64 KiB: the output buffer grows many times over the first
// guess. The 2 GiB ceiling itself needs more memory than CI has; see the disabled test below.
TEST(CompressedFrames, AFrameInflatingToFarMoreThanItsSizeDecodes) {
  // 64u << 20 is 67,108,864 bytes of one repeated letter, which compresses to under 128 KiB at
  // level 9.
  const std::string big(64u << 20, 'a');
  const std::string packed =
      compress(frame({row({string_cell(big)})}).SerializeAsString(), Compression::zlib, 9);
  ASSERT_LT(packed.size(), 128u << 10);
  GraphQueryDecoder d;
  ASSERT_TRUE(d.push_buffer(framed(header({"text"}, 1, 0, 0, true)) + framed(packed)));
  ASSERT_TRUE(d.next_row()) << d.error().error_message;
  EXPECT_EQ(std::get<std::string>(*d.get_value(0)).size(), big.size());
}

// `n` zero bytes as one gzip stream, fed to deflate piece by piece.
std::string gzip_of_zeros(std::uint64_t n) {
  z_stream z{};
  // Window bits 15 + 16 make deflate write a gzip wrapper; level 1 keeps compressing a gibibyte
  // fast.
  EXPECT_EQ(deflateInit2(&z, 1, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY), Z_OK);
  std::vector<unsigned char> zeros(1u << 20, 0);
  std::vector<unsigned char> out_buffer(1u << 16);
  std::string out;
  for (;;) {
    // Input goes in pieces of at most 1 MiB, so the cast to uInt cannot overflow.
    const std::uint64_t piece = std::min<std::uint64_t>(n, zeros.size());
    n -= piece;
    z.next_in = zeros.data();
    z.avail_in = static_cast<uInt>(piece);
    // Z_FINISH goes only with the last piece; when n starts at 0 the first call finishes an empty
    // stream.
    const int flush = n == 0 ? Z_FINISH : Z_NO_FLUSH;
    int status;
    do {
      z.next_out = out_buffer.data();
      z.avail_out = static_cast<uInt>(out_buffer.size());
      status = deflate(&z, flush);
      out.append(reinterpret_cast<char*>(out_buffer.data()), out_buffer.size() - z.avail_out);
    } while (z.avail_out == 0);
    if (status == Z_STREAM_END) break;
  }
  deflateEnd(&z);
  return out;
}

// Needs about 2.5 GiB of memory and 20 seconds, so it does not run in CI; run it with
// --gtest_also_run_disabled_tests --gtest_filter='*Ceiling*'.
TEST(CompressedFrames, DISABLED_InflatingStopsPastTheTwoGiBCeiling) {
  // 2,147,483,648 plus 1,048,576 bytes, 1 MiB past 2 GiB, so the inflated size crosses the
  // ceiling.
  const std::string bomb = gzip_of_zeros((2ull << 30) + (1u << 20));
  ASSERT_LT(bomb.size(), 16u << 20);
  {
    // The Inflater alone must refuse, before the same bytes go through the decoder below.
    Inflater inflater;
    std::string message;
    EXPECT_FALSE(inflater.inflate(bomb, message));
    EXPECT_FALSE(message.empty());
  }
  const DecodeRun run = run_decoder({framed(header({"a"}, 1, 0, 0, true)) + framed(bomb)});
  EXPECT_EQ(run.error.error_code, -1);
  EXPECT_EQ(run.error.error_message.rfind("zlib: ", 0), 0u) << run.error.error_message;
}

}  // namespace
}  // namespace lorengraph
