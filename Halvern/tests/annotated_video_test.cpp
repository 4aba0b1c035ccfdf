// The annotated video: the file reads back with every frame, the boxes and the colour key are
// where they should be, and wrong names and frames are refused.
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "Halvern/annotated_video.h"
#include "Halvern/tracker.h"

namespace fs = std::filesystem;
using halvern::AnnotatedVideoWriter;
using halvern::DrawnBox;

namespace {

const cv::Size kSize(320, 240);
const cv::Scalar kGrey(128, 128, 128);
const cv::Vec3b kGreen(60, 200, 60), kOrange(0, 165, 255), kRed(40, 40, 230);

// Prefixes the test process id so that runs sharing one temporary directory never write to the
// same file.
std::string temp_path(const std::string& name) {
  return (fs::path(::testing::TempDir()) / (std::to_string(::getpid()) + "_" + name)).string();
}

std::vector<cv::Mat> read_video(const std::string& path) {
  cv::VideoCapture capture(path, cv::CAP_FFMPEG);
  std::vector<cv::Mat> frames;
  // VideoCapture::read may decode into the same buffer each time, so without the clone every
  // stored frame could show the last one.
  for (cv::Mat frame; capture.read(frame);) frames.push_back(frame.clone());
  return frames;
}

// Pixels of `area` within a small distance of `colour` (compression shifts colours a little).
int pixels_near(const cv::Mat& image, const cv::Rect& area, const cv::Vec3b& colour) {
  int count = 0;
  for (int y = area.y; y < area.y + area.height; ++y) {
    for (int x = area.x; x < area.x + area.width; ++x) {
      // NORM_INF takes the largest channel difference: against (60, 200, 60), a pixel of (90, 180,
      // 70) differs by at most 30 and counts.
      if (cv::norm(image.at<cv::Vec3b>(y, x), colour, cv::NORM_INF) <= 40) ++count;
    }
  }
  return count;
}

// The codec follows the suffix regardless of case ("A.MP4"), and codec_for creates no file, even
// when the folder does not exist.
TEST(AnnotatedVideo, CodecComesFromTheSuffixWithoutOpening) {
  for (const auto& [path, codec] : std::vector<std::pair<std::string, std::string>>{
           {"a.mp4", "avc1"}, {"out/A.MP4", "avc1"}, {"no/such/folder/b.avi", "MJPG"}}) {
    EXPECT_EQ(AnnotatedVideoWriter::codec_for(path), codec) << path;
    EXPECT_FALSE(fs::exists(path));
  }
  // Refused names: another suffix, no suffix, the suffix not last, and a bare "mp4" without its
  // dot.
  for (const std::string path : {"a.mkv", "a", "a.mp4.txt", "mp4"}) {
    try {
      AnnotatedVideoWriter::codec_for(path);
      ADD_FAILURE() << path;
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find("'" + path + "': the name must end in .mp4 or .avi"),
                std::string::npos)
          << e.what();
    }
    EXPECT_THROW(AnnotatedVideoWriter(temp_path(path), 25, kSize), std::invalid_argument);
  }
  // A valid suffix in a folder that cannot be written gives runtime_error, not invalid_argument.
  try {
    AnnotatedVideoWriter("/no/such/folder/x.mp4", 25, kSize);
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("'/no/such/folder/x.mp4' cannot be written"), std::string::npos);
  }
}

TEST(AnnotatedVideo, WritesEveryFrameAtItsSize) {
  for (const std::string name : {"every.mp4", "every.avi"}) {
    SCOPED_TRACE(name);
    const std::string path = temp_path(name);
    const cv::Mat frame(kSize, CV_8UC3, kGrey);
    {
      AnnotatedVideoWriter writer(path, 30, kSize);
      // H.264 where the encoder exists, else a said fallback.
      EXPECT_TRUE(writer.codec() == AnnotatedVideoWriter::codec_for(path) || !writer.note().empty())
          << writer.codec();
      // Twelve frames, the box moving 10 pixels right on each.
      for (int n = 1; n <= 12; ++n)
        writer.write(frame, n, {DrawnBox{{10.0 * n, 40, 50, 80}, n, Tracker::STATUS_TRACKING}});
      // write draws on its own copy: the caller's frame stays plain grey.
      EXPECT_EQ(cv::norm(frame, cv::Mat(kSize, CV_8UC3, kGrey), cv::NORM_INF), 0) << "the input was drawn on";
    }
    const std::vector<cv::Mat> frames = read_video(path);
    EXPECT_EQ(frames.size(), 12u);
    if (!frames.empty()) {
      EXPECT_EQ(frames[0].size(), kSize);
    }
    fs::remove(path);
  }
}

TEST(AnnotatedVideo, DrawsBoxesByStateAndTheColourKey) {
  const std::string path = temp_path("drawn.avi");
  const DrawnBox boxes[] = {{{100, 60, 40, 80}, 1, Tracker::STATUS_TRACKING},
                            {{160, 60, 40, 80}, 2, Tracker::STATUS_SEARCHING},
                            {{220, 60, 40, 80}, 3, Tracker::STATUS_LOST},
                            {{std::nan(""), 1e300, -1e300, 5}, 4, 99}};  // nonsense is skipped, not drawn
  cv::Rect key;
  {
    AnnotatedVideoWriter writer(path, 25, kSize);
    key = writer.key_area();
    writer.write(cv::Mat(kSize, CV_8UC3, kGrey), 7, {std::begin(boxes), std::end(boxes)});
  }
  const std::vector<cv::Mat> frames = read_video(path);
  ASSERT_EQ(frames.size(), 1u);
  const cv::Mat& image = frames[0];
  // Each box's left edge, below its id tab, in its state's colour.
  const cv::Vec3b colours[] = {kGreen, kOrange, kRed};
  for (int i = 0; i < 3; ++i) {
    // A strip 2 pixels wide and 40 rows high (80 pixels) at each box's left edge, starting at row
    // 90, below the tab. At least 60 of them must match, leaving room for compression blur.
    EXPECT_GE(pixels_near(image, {static_cast<int>(boxes[i].box.x), 90, 2, 40}, colours[i]), 60) << i;
  }
  // The key: in the bottom-left corner, every colour in it, on a darkened panel.
  EXPECT_LE(key.x, 20);
  // The key's bottom lies within 20 pixels of the frame's bottom.
  EXPECT_GE(key.br().y, kSize.height - 20);
  EXPECT_GE(key.width, 60);
  for (const cv::Vec3b& colour : colours) EXPECT_GE(pixels_near(image, key, colour), 80) << colour;
  // The grey background has 128 in the blue channel, so a mean below 100 shows that the panel
  // darkened it.
  EXPECT_LT(cv::mean(image(key))[0], 100);
  // Elsewhere, the frame as it was.
  EXPECT_EQ(pixels_near(image, {270, 150, 40, 40}, {128, 128, 128}), 40 * 40);
  fs::remove(path);

  // Labels of the caller's choosing make the key as wide as they need.
  const std::string coasting = temp_path("coasting.avi");
  // A long middle label must widen the key by more than 50 pixels over the default labels.
  AnnotatedVideoWriter writer(coasting, 25, kSize,
                              {"tracked", "coasting (no detection for a while)", "lost"});
  EXPECT_GT(writer.key_area().width, key.width + 50);
  writer.close();
  fs::remove(coasting);
}

// A frame that is the wrong height, single-channel or empty must throw rather than be written.
TEST(AnnotatedVideo, RefusesFramesItWouldDropAndWritesAfterClose) {
  const std::string path = temp_path("refused.mp4");
  AnnotatedVideoWriter writer(path, 25, kSize);
  for (const cv::Mat& wrong :
       {cv::Mat(kSize.height + 2, kSize.width, CV_8UC3), cv::Mat(kSize, CV_8UC1), cv::Mat()}) {
    EXPECT_THROW(writer.write(wrong, 1, {}), std::invalid_argument);
  }
  writer.write(cv::Mat(kSize, CV_8UC3, kGrey), 1, {});
  writer.close();
  // After close, write throws logic_error.
  EXPECT_THROW(writer.write(cv::Mat(kSize, CV_8UC3, kGrey), 2, {}), std::logic_error);
  // The file holds only the one accepted frame: neither the refused frames nor the write after
  // close reached it.
  EXPECT_EQ(read_video(path).size(), 1u);
  fs::remove(path);
}

}  // namespace
