// Frame sources: a folder, a pattern, a video and a stream of the same frames read alike; frame
// rates, frame ranges, a video cut short, and the errors a user's mistakes give.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "Halvern/frame_source.h"

namespace fs = std::filesystem;
using halvern::FrameSource;
using halvern::SourceSettings;

namespace {

constexpr int kFrames = 6;

// Noise, so that no two frames are alike and compressed frames are large (a cut file keeps some).
std::vector<cv::Mat> make_frames(int count, cv::Size size = {64, 48}) {
  // The fixed seed makes every call with the same count and size yield the same frames, so the
  // fixture's images and video always hold identical pixels.
  cv::RNG rng(7);
  std::vector<cv::Mat> frames(count);
  for (cv::Mat& frame : frames) {
    frame.create(size, CV_8UC3);
    // UNIFORM draws from the half-open range [0, 256), so every byte value 0–255 can occur.
    rng.fill(frame, cv::RNG::UNIFORM, 0, 256);
  }
  return frames;
}

// Writes through the FFmpeg backend at the size of the first frame, so `frames` must be non-empty
// and every frame must share that size. A failed ASSERT here only leaves this helper, not the
// calling test. The writer finalises the file when it is destroyed at the end of the function.
void write_video(const std::string& path, const std::vector<cv::Mat>& frames, const char* fourcc,
                 double fps = 25) {
  cv::VideoWriter writer(path, cv::CAP_FFMPEG,
                         cv::VideoWriter::fourcc(fourcc[0], fourcc[1], fourcc[2], fourcc[3]), fps,
                         frames.front().size());
  ASSERT_TRUE(writer.isOpened()) << path;
  for (const cv::Mat& frame : frames) writer.write(frame);
}

// The temporary stream is closed at the end of the statement, so the file is complete before the
// next line opens or reads it.
void write_text(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

// Parallel lists: numbers[i] is the frame_number() reported right after frames[i] was read.
struct ReadAll {
  std::vector<cv::Mat> frames;
  std::vector<int> numbers;
};

ReadAll read_all(FrameSource& source) {
  ReadAll all;
  cv::Mat frame;
  while (source.read(frame)) {
    // Cloning lets each stored frame own its pixels, whatever read() later does with the buffer it
    // fills.
    all.frames.push_back(frame.clone());
    all.numbers.push_back(source.frame_number());
  }
  return all;
}

bool same_pixels(const cv::Mat& a, const cv::Mat& b) {
  // NORM_INF of the difference is the largest per-channel gap, so 0 means equal everywhere. Size
  // and type are compared first because cv::norm of two arrays throws when they differ.
  return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

// Returns the message of any std::exception the constructor throws, or "no error". Cases can then
// search it for a substring and print it whole when the search fails.
std::string error_of(const SourceSettings& settings) {
  try {
    FrameSource source(settings);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no error";
}

class FrameSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // The test name and process id give each test its own directory. remove_all clears one left by
    // an interrupted run before the tree is rebuilt.
    dir_ = fs::path(::testing::TempDir()) /
           ("frame_source_" + std::string(test->name()) + "_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "seq" / "img1");
    frames_ = make_frames(kFrames);
    // The benchmark's layout: seq/img1/000001.png ..., PNG being lossless.
    for (int i = 0; i < kFrames; ++i) {
      char name[32];
      // i + 1 gives 000001.png … 000006.png, so file numbers match the 1-based frame numbers the
      // tests expect.
      std::snprintf(name, sizeof name, "%06d.png", i + 1);
      cv::imwrite((dir_ / "seq" / "img1" / name).string(), frames_[i]);
    }
    // 30 fps here, against the 25 the tests expect for images without seqinfo.ini, so the two
    // rates can be told apart.
    write_video(path("clip.avi"), frames_, "FFV1", 30);  // lossless too
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  fs::path dir_;
  std::vector<cv::Mat> frames_;
};

TEST_F(FrameSourceTest, FolderPatternAndVideoOfTheSameFramesReadAlike) {
  struct Case {
    std::string location;
    double fps;
  };
  // The image folder, its parent, a printf-style pattern and the video must all yield the same six
  // frames. Each case's fps is the rate that location is expected to report.
  for (const Case& c : {Case{path("seq/img1"), 25}, Case{path("seq"), 25},
                        Case{path("seq/img1/%06d.png"), 25}, Case{path("clip.avi"), 30}}) {
    SCOPED_TRACE(c.location);
    FrameSource source({c.location});
    EXPECT_EQ(source.size(), frames_[0].size());
    EXPECT_EQ(source.fps(), c.fps);
    EXPECT_EQ(source.expected_frames(), kFrames);
    EXPECT_FALSE(source.live());
    // Zero before any read; after the n-th successful read it is n.
    EXPECT_EQ(source.frame_number(), 0);
    const ReadAll all = read_all(source);
    ASSERT_EQ(all.frames.size(), frames_.size());
    for (int i = 0; i < kFrames; ++i) {
      EXPECT_TRUE(same_pixels(all.frames[i], frames_[i])) << i;
      EXPECT_EQ(all.numbers[i], i + 1);
    }
    cv::Mat frame;
    // A read past the end returns false and leaves the count at kFrames. ended_early stays false
    // because every expected frame arrived.
    EXPECT_FALSE(source.read(frame));
    EXPECT_FALSE(source.ended_early());
    EXPECT_EQ(source.frame_number(), kFrames);
  }
}

// Names sorted as numbers, other files and hidden ones left out, grey and BGRA made BGR.
TEST_F(FrameSourceTest, FolderReadsItsImagesInNumericOrderAsBgr) {
  const fs::path folder = dir_ / "mixed";
  // A directory named like an image must be skipped. img10 after img2 checks numeric order, since
  // text order would put "img10" first. .PNG checks a case-insensitive extension; .img0.png is
  // hidden.
  fs::create_directories(folder / "sub.png");
  cv::Mat grey(8, 10, CV_8UC1, cv::Scalar(2)), bgra(8, 10, CV_8UC4, cv::Scalar(10, 20, 30, 255));
  cv::imwrite((folder / "img10.png").string(), grey);
  cv::imwrite((folder / "img2.PNG").string(), bgra);
  cv::imwrite((folder / "img1.bmp").string(), cv::Mat(8, 10, CV_8UC3, cv::Scalar(1, 1, 1)));
  cv::imwrite((folder / ".img0.png").string(), grey);
  write_text(folder / "notes.txt", "not an image");

  FrameSource source({folder.string()});
  const ReadAll all = read_all(source);
  ASSERT_EQ(all.frames.size(), 3u);
  // Order img1, img2, img10: the BGR image as written, the BGRA one with alpha dropped, and the
  // grey value copied into all three channels.
  const cv::Vec3b expected[] = {{1, 1, 1}, {10, 20, 30}, {2, 2, 2}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(all.frames[i].type(), CV_8UC3);
    EXPECT_EQ(all.frames[i].at<cv::Vec3b>(0, 0), expected[i]) << i;
  }
}

// The first index of a pattern is found in its folder; numbers run on until a file is missing.
TEST_F(FrameSourceTest, PatternStartsAtItsLowestIndex) {
  // The pattern starts at 98, the lowest index present, and runs 98, 99, 100. It stops at the
  // missing 101, so 102 is never reached. Frame numbers count reads (1–3), not file indices.
  for (int index : {98, 99, 100, 102}) {
    cv::imwrite(path("frame" + std::to_string(index) + ".png"), frames_[index % kFrames]);
  }
  FrameSource source({path("frame%d.png")});
  EXPECT_EQ(source.expected_frames(), 3);
  const ReadAll all = read_all(source);
  ASSERT_EQ(all.frames.size(), 3u);
  EXPECT_TRUE(same_pixels(all.frames[2], frames_[100 % kFrames]));
  EXPECT_EQ(all.numbers, (std::vector<int>{1, 2, 3}));
}

TEST_F(FrameSourceTest, FrameRateOfImagesComesFromSeqinfoBesideThem) {
  // seqinfo.ini sits in seq/, beside img1. Each location form must find it and name it in
  // describe().
  write_text(dir_ / "seq" / "seqinfo.ini", "[Sequence]\nname=seq\nimDir=img1\nframeRate=7\nseqLength=6\n");
  for (const std::string& location : {path("seq"), path("seq/img1"), path("seq/img1/%06d.png")}) {
    SCOPED_TRACE(location);
    FrameSource source({location});
    EXPECT_EQ(source.fps(), 7);
    EXPECT_NE(source.describe().find("seqinfo.ini"), std::string::npos) << source.describe();
  }
  // frameRate outside [Sequence] does not count; one that is no number is an error.
  write_text(dir_ / "seq" / "seqinfo.ini", "[Other]\nframeRate=7\n");
  EXPECT_EQ(FrameSource({path("seq")}).fps(), FrameSource::DEFAULT_FPS);
  write_text(dir_ / "seq" / "seqinfo.ini", "[Sequence]\nframeRate=fast\n");
  EXPECT_NE(error_of({path("seq")}).find("frameRate 'fast'"), std::string::npos);
}

TEST_F(FrameSourceTest, FirstFrameAndMaxFramesSelectARange) {
  struct Case {
    int first, max;
    std::vector<int> numbers;
    int expected;
  };
  // Fields: the 1-based first frame, the maximum count (0 meaning no limit), the numbers expected
  // and expected_frames(). For example, first 3 with max 2 gives 3, 4. Max 10 with six frames
  // gives all six.
  const Case cases[] = {{1, 0, {1, 2, 3, 4, 5, 6}, 6},
                        {3, 0, {3, 4, 5, 6}, 4},
                        {3, 2, {3, 4}, 2},
                        {6, 0, {6}, 1},
                        {1, 10, {1, 2, 3, 4, 5, 6}, 6}};
  for (const std::string& location : {path("seq/img1"), path("seq/img1/%06d.png"), path("clip.avi")}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(location + " from " + std::to_string(c.first) + " max " + std::to_string(c.max));
      FrameSource source({location, c.first, c.max});
      EXPECT_EQ(source.expected_frames(), c.expected);
      const ReadAll all = read_all(source);
      EXPECT_EQ(all.numbers, c.numbers);
      for (size_t i = 0; i < all.frames.size(); ++i) {
        // Frame numbers are 1-based positions in the source, hence the -1 index.
        EXPECT_TRUE(same_pixels(all.frames[i], frames_[c.numbers[i] - 1])) << c.numbers[i];
      }
      EXPECT_FALSE(source.ended_early());
    }
    // Six frames exist, so starting at 7 fails when the source is built.
    EXPECT_NE(error_of({location, 7}).find("ends before frame 7"), std::string::npos)
        << error_of({location, 7});
  }
  // A first frame of 0 and a negative maximum are rejected before anything is opened.
  EXPECT_THROW(FrameSource({path("clip.avi"), 0}), std::invalid_argument);
  EXPECT_THROW(FrameSource({path("clip.avi"), 1, -1}), std::invalid_argument);
}

TEST_F(FrameSourceTest, UsersMistakesNameTheLocationAndTheCause) {
  fs::create_directories(dir_ / "empty");
  write_text(dir_ / "notes.txt", "these are notes\n");
  write_text(dir_ / "readme.nfo", std::string(2000, 'x'));  // FFmpeg reads this as text art
  write_text(dir_ / "broken.mp4", std::string(5000, 'z'));
  struct Case {
    std::string location, cause;
  };
  const Case cases[] = {
      {path("missing.mp4"), "no such file or folder"},
      {path("missing/%06d.png"), "no such file or folder"},
      {path("empty"), "a folder without images"},
      {path("notes.txt"), "cannot be read (not a video, or a codec OpenCV does not have)"},
      {path("broken.mp4"), "cannot be read (not a video, or a codec OpenCV does not have)"},
      {path("readme.nfo"), "has no video stream (it is text"},
      {"http://127.0.0.1:1/video.mjpg", "cannot be opened (stream)"},
  };
  for (const Case& c : cases) {
    const std::string error = error_of({c.location});
    // Each message must quote the location in single quotes and also state the cause.
    EXPECT_NE(error.find("'" + c.location + "'"), std::string::npos) << error;
    EXPECT_NE(error.find(c.cause), std::string::npos) << error;
  }
}

TEST_F(FrameSourceTest, ImagesThatCannotBeReadOrDifferInSizeStopTheRun) {
  const fs::path fourth = dir_ / "seq" / "img1" / "000004.png";
  struct Case {
    std::function<void()> spoil;
    std::string error;
  };
  const Case cases[] = {
      {[&] { write_text(fourth, "not a png"); }, "' cannot be read"},
      {[&] { cv::imwrite(fourth.string(), cv::Mat(10, 10, CV_8UC3, cv::Scalar::all(0))); },
       "' is 10x10, the images before it 64x48"},
  };
  for (const Case& c : cases) {
    // Both cases spoil the same fourth image in turn, the second overwriting the first. The source
    // must still be built and read frames 1–3, failing only on the fourth read.
    c.spoil();
    FrameSource source({path("seq/img1")});
    cv::Mat frame;
    for (int n = 1; n <= 3; ++n) ASSERT_TRUE(source.read(frame));
    try {
      source.read(frame);
      ADD_FAILURE() << "no error for " << c.error;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find("image '" + fourth.string() + c.error), std::string::npos)
          << e.what();
    }
  }
}

// A frame the caller still holds (say, queued for another thread) is not overwritten.
TEST_F(FrameSourceTest, HeldFramesAreNotOverwritten) {
  for (const std::string& location : {path("seq/img1"), path("clip.avi")}) {
    FrameSource source({location});
    cv::Mat frame;
    ASSERT_TRUE(source.read(frame));
    ASSERT_TRUE(source.read(frame));
    // Assigning a cv::Mat shares its pixels. If the source refilled that buffer, `held` would show
    // the third frame instead of the second.
    const cv::Mat held = frame;
    ASSERT_TRUE(source.read(frame));
    EXPECT_TRUE(same_pixels(held, frames_[1])) << location;
    EXPECT_TRUE(same_pixels(frame, frames_[2])) << location;
  }
}

// A video cut in half: containers that keep their frame count in the header still claim all
// frames. An MP4 keeps its index at the end, so a cut one does not open at all.
TEST_F(FrameSourceTest, AVideoCutShortEndsEarly) {
  // Twenty larger noise frames make the file big enough that half of it still holds several
  // frames.
  const std::vector<cv::Mat> frames = make_frames(20, {160, 120});
  struct Case {
    std::string name;
    const char* fourcc;
  };
  // cut.mkv is written once per codec; each write replaces the previous file.
  for (const Case& c : {Case{"cut.avi", "MJPG"}, Case{"cut.mkv", "MJPG"}, Case{"cut.mkv", "FFV1"}}) {
    SCOPED_TRACE(c.name + " " + c.fourcc);
    write_video(path(c.name), frames, c.fourcc);
    {
      FrameSource whole({path(c.name)});
      EXPECT_EQ(read_all(whole).frames.size(), 20u);
      EXPECT_FALSE(whole.ended_early());
      FrameSource limited({path(c.name), 1, 5});
      EXPECT_EQ(read_all(limited).frames.size(), 5u);
      EXPECT_FALSE(limited.ended_early());
    }
    // Halving the file leaves the header's count of 20 intact. Reading must stop between 3 and 14
    // frames, with frame_number() equal to the frames read and ended_early() set.
    fs::resize_file(path(c.name), fs::file_size(path(c.name)) / 2);
    FrameSource cut({path(c.name)});
    EXPECT_EQ(cut.claimed_frames(), 20);
    const size_t read = read_all(cut).frames.size();
    EXPECT_GT(read, 2u);
    EXPECT_LT(read, 15u);
    EXPECT_EQ(cut.frame_number(), static_cast<int>(read));
    EXPECT_TRUE(cut.ended_early());
  }
  write_video(path("cut.mp4"), frames, "mp4v");
  fs::resize_file(path("cut.mp4"), fs::file_size(path("cut.mp4")) / 2);
  EXPECT_NE(error_of({path("cut.mp4")}).find("cannot be read"), std::string::npos);
}

// Serves a file's bytes once to the first client on a loopback port.
class LoopbackServer {
 public:
  // The zeroed port lets the system choose a free one; getsockname reads it back into `address`.
  explicit LoopbackServer(std::string bytes) : bytes_(std::move(bytes)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener_, 1) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("no loopback socket");
    }
    port_ = ntohs(address.sin_port);
    // One client only: it gets every byte, in as many sends as partial writes need. Then the
    // connection closes, which ends its stream. MSG_NOSIGNAL turns a client that hangs up early
    // into an error return instead of SIGPIPE.
    thread_ = std::thread([this] {
      const int client = ::accept(listener_, nullptr, nullptr);
      if (client < 0) return;
      for (size_t sent = 0; sent < bytes_.size();) {
        const ssize_t n = ::send(client, bytes_.data() + sent, bytes_.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
      }
      ::close(client);
    });
  }
  ~LoopbackServer() {
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
  }
  int port() const { return port_; }

 private:
  std::string bytes_;
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
};

// Replaces standard input with a file while it lives.
class StandardInputFrom {
 public:
  // Standard input is duplicated first so the destructor can restore it. After dup2, descriptor 0
  // keeps the file open and the extra descriptor can be closed.
  explicit StandardInputFrom(const std::string& path) : saved_(::dup(0)) {
    const int file = ::open(path.c_str(), O_RDONLY);
    if (saved_ < 0 || file < 0 || ::dup2(file, 0) < 0)
      throw std::runtime_error("cannot redirect standard input");
    ::close(file);
  }
  ~StandardInputFrom() {
    ::dup2(saved_, 0);
    ::close(saved_);
  }

 private:
  int saved_;
};

TEST_F(FrameSourceTest, StreamsAreLiveAndReadToTheirEnd) {
  std::ifstream in(path("clip.avi"), std::ios::binary);
  // Both the server and standard input deliver clip.avi's bytes. The server serves once, so the
  // tcp source is its only client.
  LoopbackServer server{std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())};
  StandardInputFrom input(path("clip.avi"));
  for (const std::string& location : {"tcp://127.0.0.1:" + std::to_string(server.port()), std::string("-")}) {
    SCOPED_TRACE(location);
    FrameSource source({location});
    EXPECT_TRUE(source.live());
    EXPECT_EQ(source.expected_frames(), -1);
    const ReadAll all = read_all(source);
    ASSERT_EQ(all.frames.size(), frames_.size());
    EXPECT_TRUE(same_pixels(all.frames.back(), frames_.back()));
    EXPECT_FALSE(source.ended_early());
    // rfind(…, 0) == 0 checks that describe() begins with "stream '<location>'".
    EXPECT_EQ(source.describe().rfind("stream '" + location + "'", 0), 0u) << source.describe();
  }
}

}  // namespace
