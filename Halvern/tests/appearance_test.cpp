// A person's colours: appearance.py's numbers on a synthetic frame, and the missing cases.
#include <Halvern/appearance.h>

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

using halvern::ColourHistogram;

// 64 x 48, B = (7x + 3y) % 256, G = (x^2 + 5y) % 256, R = (3xy + 11) % 256: built the same
// way in NumPy for the expected numbers below.
cv::Mat synthetic_frame() {
  cv::Mat3b frame(48, 64);
  for (int y = 0; y < frame.rows; ++y)
    for (int x = 0; x < frame.cols; ++x)
      frame(y, x) =
          cv::Vec3b(static_cast<uchar>((x * 7 + y * 3) % 256), static_cast<uchar>((x * x + y * 5) % 256),
                    static_cast<uchar>((x * y * 3 + 11) % 256));
  return frame;
}

using Counts = std::vector<std::pair<int, int>>;  // (bin, pixels) of the non-empty bins

// appearance.colour_histogram's result is exactly float32(count) / float32(pixels).
void expect_histogram(const std::optional<ColourHistogram>& h, const Counts& counts, int pixels) {
  ASSERT_TRUE(h.has_value());
  ColourHistogram expected{};
  for (const auto& [bin, n] : counts) expected[bin] = static_cast<float>(n) / pixels;
  for (int i = 0; i < 128; ++i) EXPECT_EQ((*h)[i], expected[i]) << "bin " << i;
}

// Counts from halvern.track.appearance.colour_histogram (OpenCV 4.6, NumPy 1.24).
const Counts kInside = {
    {1, 2},   {5, 3},   {6, 5},   {7, 12},  {14, 5},  {15, 10}, {17, 1},  {21, 3},  {22, 3},  {23, 7},
    {29, 2},  {30, 4},  {31, 7},  {32, 1},  {33, 1},  {35, 1},  {37, 3},  {38, 3},  {39, 9},  {40, 1},
    {41, 1},  {43, 1},  {45, 1},  {46, 3},  {47, 5},  {49, 1},  {50, 1},  {52, 1},  {54, 1},  {55, 1},
    {57, 1},  {58, 2},  {59, 4},  {60, 2},  {61, 4},  {62, 4},  {63, 5},  {64, 1},  {65, 1},  {66, 4},
    {67, 3},  {68, 2},  {69, 8},  {70, 5},  {71, 8},  {73, 1},  {74, 2},  {75, 4},  {76, 2},  {77, 5},
    {78, 3},  {79, 5},  {80, 1},  {81, 1},  {82, 3},  {83, 3},  {84, 3},  {85, 5},  {86, 4},  {87, 6},
    {89, 3},  {90, 1},  {91, 1},  {92, 2},  {93, 3},  {94, 5},  {95, 4},  {96, 1},  {97, 1},  {98, 1},
    {99, 6},  {100, 4}, {101, 5}, {102, 5}, {103, 4}, {105, 2}, {106, 3}, {107, 2}, {108, 4}, {109, 4},
    {110, 2}, {111, 6}, {114, 3}, {115, 3}, {116, 3}, {117, 1}, {118, 1}, {121, 2}, {122, 1}, {123, 1},
    {127, 3}};
const Counts kLeftTopOut = {{1, 3},   {2, 7},   {3, 14},  {4, 37},  {5, 17},  {9, 1},   {10, 3},  {11, 17},
                            {12, 7},  {17, 2},  {18, 3},  {19, 7},  {25, 1},  {26, 6},  {27, 5},  {33, 2},
                            {34, 14}, {35, 7},  {41, 1},  {42, 5},  {43, 5},  {44, 4},  {48, 1},  {50, 1},
                            {51, 5},  {52, 8},  {53, 13}, {54, 16}, {55, 5},  {59, 2},  {61, 1},  {62, 5},
                            {63, 4},  {66, 1},  {74, 1},  {90, 1},  {96, 1},  {99, 1},  {105, 1}, {106, 2},
                            {107, 1}, {114, 2}, {115, 1}, {116, 1}, {119, 1}, {122, 5}, {123, 4}};
const Counts kRightBottomOut = {{5, 3},  {6, 5},  {12, 1}, {13, 2}, {14, 2},  {15, 1}, {18, 1},
                                {20, 1}, {21, 2}, {22, 5}, {23, 3}, {28, 1},  {30, 5}, {31, 2},
                                {34, 1}, {37, 1}, {38, 4}, {39, 3}, {44, 1},  {45, 1}, {46, 4},
                                {47, 3}, {52, 1}, {54, 2}, {63, 1}, {126, 1}, {127, 3}};

const cv::Rect2d kInsideBox(10.3, 8.7, 30.2, 25.9);           // inner (16, 13) - (34, 29)
const cv::Rect2d kLeftTopOutBox(-10.0, -5.0, 30.0, 30.0);     // inner (0, 1) - (14, 19)
const cv::Rect2d kRightBottomOutBox(50.0, 30.0, 40.0, 40.0);  // inner (58, 38) - (64, 48)

TEST(Appearance, HistogramsMatchPython) {
  const cv::Mat frame = synthetic_frame();
  expect_histogram(halvern::colour_histogram(frame, kInsideBox), kInside, 18 * 16);
}

// appearance.py's way: cv::cvtColor to HSV, cv::calcHist, divided by its sum in float.
ColourHistogram reference_histogram(const cv::Mat& bgr) {
  cv::Mat hsv, hist;
  cv::cvtColor(bgr, hsv, cv::COLOR_BGR2HSV);
  const int channels[] = {0, 1}, sizes[] = {16, 8};
  const float hue[] = {0, 180}, saturation[] = {0, 256};
  const float* ranges[] = {hue, saturation};
  cv::calcHist(&hsv, 1, channels, cv::Mat(), hist, 2, sizes, ranges);
  ColourHistogram out;
  const float sum = std::max(static_cast<float>(cv::sum(hist)[0]), 1.0f);
  for (int i = 0; i < 128; ++i) out[i] = hist.ptr<float>()[i] / sum;
  return out;
}

TEST(Appearance, EveryColourBinnedAsCvtColorAndCalcHist) {
  // All 2^24 colours, 256 frames of 256 x 256: one blue each, green across, red down, read in
  // 64 x 64 tiles (every pixel of a box of this size is read). The box's middle covers the
  // whole tile.
  cv::Mat3b frame(256, 256);
  for (int blue = 0; blue < 256; ++blue) {
    for (int y = 0; y < 256; ++y)
      for (int x = 0; x < 256; ++x)
        frame(y, x) = cv::Vec3b(static_cast<uchar>(blue), static_cast<uchar>(x), static_cast<uchar>(y));
    for (int tile = 0; tile < 16; ++tile) {
      const cv::Mat3b part = frame(cv::Rect(64 * (tile % 4), 64 * (tile / 4), 64, 64)).clone();
      const auto h = halvern::colour_histogram(part, cv::Rect2d(-64, -64, 320, 320));
      ASSERT_TRUE(h.has_value());
      ASSERT_EQ(*h, reference_histogram(part)) << "blue " << blue << ", tile " << tile;
    }
  }
}

TEST(Appearance, ALargeBoxIsSampledAndKeepsItsColours) {
  // A 400 x 400 inner box, far above the pixels sampled, of smooth colours.
  cv::Mat3b frame(400, 400);
  for (int y = 0; y < 400; ++y)
    for (int x = 0; x < 400; ++x)
      frame(y, x) = cv::Vec3b(static_cast<uchar>(x * 255 / 399), static_cast<uchar>(y * 255 / 399), 128);
  const auto sampled = halvern::colour_histogram(frame, cv::Rect2d(-400, -400, 2000, 2000));
  ASSERT_TRUE(sampled.has_value());
  // As alike to every pixel's histogram as the tracker can tell.
  EXPECT_GT(halvern::likeness(sampled, reference_histogram(frame)), 0.999);
}

TEST(Appearance, BoxPartlyOutsideTheFrameIsClamped) {
  const cv::Mat frame = synthetic_frame();
  expect_histogram(halvern::colour_histogram(frame, kLeftTopOutBox), kLeftTopOut, 14 * 18);
  expect_histogram(halvern::colour_histogram(frame, kRightBottomOutBox), kRightBottomOut, 6 * 10);
}

TEST(Appearance, ReadsOnlyTheInnerBox) {
  // A frame that is a view into a larger image, and changes outside the inner box, give the
  // same histogram.
  cv::Mat3b big(100, 120, cv::Vec3b(0, 0, 255));
  synthetic_frame().copyTo(big(cv::Rect(30, 20, 64, 48)));
  cv::Mat view = big(cv::Rect(30, 20, 64, 48));
  view(cv::Rect(10, 8, 30, 4)).setTo(cv::Scalar(255, 0, 0));  // in the box, outside its middle
  expect_histogram(halvern::colour_histogram(view, kInsideBox), kInside, 18 * 16);
}

TEST(Appearance, TooLittleInTheFrameGivesNone) {
  const cv::Mat frame = synthetic_frame();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const cv::Rect2d& box : {cv::Rect2d(10, 10, 5, 5),      // the middle 3 x 3 is under the smallest side
                                cv::Rect2d(70, 10, 20, 20),    // right of the frame
                                cv::Rect2d(10, -40, 20, 20),   // above it
                                cv::Rect2d(30, 30, -20, -20),  // negative size
                                cv::Rect2d(1e300, 0, 1e300, 20),  // beyond int
                                cv::Rect2d(nan, 10, 20, 20)}) {
    EXPECT_FALSE(halvern::colour_histogram(frame, box).has_value()) << box;
  }
  EXPECT_FALSE(halvern::colour_histogram(cv::Mat(), cv::Rect2d(0, 0, 20, 20)).has_value());
  // Side 6: inset 1.2, middle 11..14, 3 pixels: none. Side 7: inset 1.4, 11..15: 4 pixels.
  EXPECT_FALSE(halvern::colour_histogram(frame, cv::Rect2d(10, 10, 6, 6)).has_value());
  EXPECT_FALSE(halvern::colour_histogram(frame, cv::Rect2d(10, 10, 7, 6)).has_value());
  const auto smallest = halvern::colour_histogram(frame, cv::Rect2d(10, 10, 7, 7));
  ASSERT_TRUE(smallest.has_value());
  float sum = 0;
  for (float v : *smallest) sum += v;
  EXPECT_FLOAT_EQ(sum, 1.0f);
  EXPECT_THROW(halvern::colour_histogram(cv::Mat1b(48, 64), kInsideBox), std::invalid_argument);
}

TEST(Appearance, BlendAndLikenessMatchPython) {
  const cv::Mat frame = synthetic_frame();
  const auto a = halvern::colour_histogram(frame, kInsideBox);
  const auto b = halvern::colour_histogram(frame, kLeftTopOutBox);
  const auto c = halvern::colour_histogram(frame, kRightBottomOutBox);
  ASSERT_TRUE(a && b && c);

  std::optional<ColourHistogram> model = a;
  halvern::blend(model, b);
  ASSERT_TRUE(model.has_value());
  // appearance.blend(a, b), float32, its first non-zero bins.
  const std::pair<int, float> blended[] = {{1, 0.0074404762126505375f}, {2, 0.0027777778450399637f},
                                           {3, 0.0055555556900799274f}, {4, 0.01468254067003727f},
                                           {5, 0.0161210335791111f},    {6, 0.015625f}};
  for (const auto& [bin, v] : blended) EXPECT_FLOAT_EQ((*model)[bin], v) << bin;
  EXPECT_EQ((*model)[0], 0.0f);

  // appearance.likeness computes in float32 (sgemm): agreement to float precision.
  EXPECT_NEAR(halvern::likeness(a, b), 0.24287229776382446, 1e-6);
  EXPECT_NEAR(halvern::likeness(a, c), 0.4550894796848297, 1e-6);
  EXPECT_NEAR(halvern::likeness(model, c), 0.4758950173854828, 1e-6);
  EXPECT_NEAR(halvern::likeness(a, a), 1.0, 1e-6);
  EXPECT_EQ(halvern::likeness(a, b), halvern::likeness(b, a));

  // The matrix form, as appearance.likeness([a, None, blend(a, b)], [c, b, None]).
  const cv::Mat1d m = halvern::likeness_matrix({a, std::nullopt, model}, {c, b, std::nullopt});
  ASSERT_EQ(m.rows, 3);
  ASSERT_EQ(m.cols, 3);
  const double expected[3][3] = {{0.4550894796848297, 0.24287229776382446, 0.5},
                                 {0.5, 0.5, 0.5},
                                 {0.4758950173854828, 0.46091461181640625, 0.5}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(m(i, j), expected[i][j], 1e-6) << i << "," << j;
  // The same numbers, bit for bit, as the pairwise form.
  EXPECT_EQ(m(2, 1), halvern::likeness(model, b));
  EXPECT_EQ(m(0, 0), halvern::likeness(a, c));
  EXPECT_TRUE(halvern::likeness_matrix({}, {a}).empty());
}

TEST(Appearance, MissingHistograms) {
  const auto a = halvern::colour_histogram(synthetic_frame(), kInsideBox);
  ASSERT_TRUE(a.has_value());
  std::optional<ColourHistogram> model;
  halvern::blend(model, std::nullopt);
  EXPECT_FALSE(model.has_value());
  halvern::blend(model, a);  // the first sighting becomes the model
  ASSERT_TRUE(model.has_value());
  EXPECT_EQ(*model, *a);
  halvern::blend(model, std::nullopt);  // a sighting without colours keeps it
  EXPECT_EQ(*model, *a);

  EXPECT_EQ(halvern::likeness(std::nullopt, a), 0.5);
  EXPECT_EQ(halvern::likeness(a, std::nullopt), 0.5);
  EXPECT_EQ(halvern::likeness(std::nullopt, std::nullopt), 0.5);
}

}  // namespace
