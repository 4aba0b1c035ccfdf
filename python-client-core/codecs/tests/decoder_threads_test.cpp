// A producer thread pushes chunks while the consumer decodes them, as the decoder's class
// comment allows: the consumer's failure must reach push_buffer without a data race (run
// this under ThreadSanitizer to see one).
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "decoder_run.h"
#include "stream_writer.h"

namespace lorengraph {
namespace {

using namespace test_streams;

TEST(DecoderThreads, AProducerSeesTheConsumersFailure) {
  std::vector<pb::GraphQueryRow> rows;
  for (int i = 0; i < 50; ++i) rows.push_back(row({int_cell(i)}));
  const std::string good = framed_frame(frame(rows));
  const std::string bad = framed_frame(frame({row({geometry_cell(2, {5}, {1, 1})})}));  // 5 points, 1 given
  for (const CellRoute route : kBothRoutes) {
    SCOPED_TRACE(route_name(route));
    GraphQueryDecoder decoder(route);
    ASSERT_TRUE(decoder.push_buffer(framed(header({"n"}))));
    std::atomic<bool> refused{false};
    std::thread producer([&] {
      for (int i = 0; i < 2000 && !refused.load(); ++i) {
        if (!decoder.push_buffer(i == 20 ? bad : good)) refused = true;
      }
    });
    std::size_t served = 0;
    while (!refused.load()) {
      while (decoder.next_row()) ++served;
      if (decoder.has_error()) break;
      std::this_thread::yield();
    }
    producer.join();
    while (decoder.next_row()) ++served;  // rows before the failure, then the queue drains
    EXPECT_EQ(decoder.error().error_message, "Invalid geometry.");
    EXPECT_EQ(served, 20u * 50u);
    EXPECT_FALSE(decoder.push_buffer(good));
  }
}

}  // namespace
}  // namespace lorengraph
