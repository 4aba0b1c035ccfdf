// The annotated video: each frame with its tracks drawn, coloured by state, and a colour key.
#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

namespace halvern {

// One track as drawn: its box in frame pixels, its id and its state (Tracker::STATUS_*: 16
// tracking, 8 searched for, anything else lost).
struct DrawnBox {
  cv::Rect2d box;
  int id = 0;
  int state = 0;
};

// The words the colour key gives each state.
struct KeyLabels {
  std::string tracking = "tracked";
  std::string searching = "searched for";
  std::string lost = "lost";
};

class AnnotatedVideoWriter {
 public:
  // Opens `path` for frames of `size`. ".mp4" is H.264 where OpenCV has the encoder, else MPEG-4
  // part 2 (see note()); ".avi" is Motion JPEG. Another suffix is std::invalid_argument; a file
  // that cannot be written is std::runtime_error; both name the path.
  AnnotatedVideoWriter(const std::string& path, double fps, cv::Size size, KeyLabels labels = KeyLabels());
  ~AnnotatedVideoWriter();
  AnnotatedVideoWriter(const AnnotatedVideoWriter&) = delete;
  AnnotatedVideoWriter& operator=(const AnnotatedVideoWriter&) = delete;

  // The codec a path's suffix asks for ("avc1" or "MJPG"), checked without opening anything, so
  // that outputs can be checked before any work; std::invalid_argument naming the suffixes allowed.
  static std::string codec_for(const std::string& path);

  // Writes `frame` (8-bit BGR of the writer's size, else std::invalid_argument) with the boxes,
  // "frame N" and the key drawn on a copy; `frame` itself is left as it is.
  void write(const cv::Mat& frame, int frame_number, const std::vector<DrawnBox>& boxes);

  // Where the colour key is drawn (bottom left, clipped to the frame).
  cv::Rect key_area() const { return key_panel_ & cv::Rect({}, size_); }
  // Empty, or what the user should know about the file: that it fell back from H.264.
  const std::string& note() const { return note_; }
  const std::string& codec() const { return codec_; }

  // Finishes the file; writing afterwards is std::logic_error. The destructor closes too.
  void close();

 private:
  void place_key();
  void draw_key();

  std::string path_;
  cv::Size size_;
  KeyLabels labels_;
  std::string codec_;
  std::string note_;
  cv::VideoWriter writer_;
  cv::Mat canvas_;      // reused for every frame
  cv::Rect key_panel_;  // the colour key's place, fixed by the labels and the frame size
  int key_row_height_ = 0;
  int key_text_height_ = 0;
};

}  // namespace halvern
