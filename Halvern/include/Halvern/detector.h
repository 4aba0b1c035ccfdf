// An object detector run through OpenCV's DNN module: an ONNX model with one of the output
// layouts of the common YOLO exports, one frame at a time, boxes in frame pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace halvern {

// How a model's output holds its candidate boxes. Coordinates are in the model's input pixels
// (centre x, centre y, width, height), as those exports give them; outputs normalised to [0, 1]
// are not recognised.
enum class OutputLayout {
  // Told apart by the output's shape [1, a, b]: a < b is box_columns, a > b is box_rows, a == b
  // is refused. Right whenever a model has more candidate boxes than values per box (thousands
  // against 5 + C for those exports); a model with fewer must name its layout.
  automatic,
  box_rows,     // [1, N, 5 + C]: a row per box: cx, cy, w, h, objectness, C class scores
  box_columns,  // [1, 4 + C, N]: a column per box: cx, cy, w, h, C class scores
};

struct DetectorSettings {
  std::string model_path;         // an ONNX file
  cv::Size input_size{0, 0};      // 0 x 0: the model's own, which must then be fixed
  std::vector<int> classes{0};    // the class ids kept; empty: every class
  float score_threshold = 0.25f;  // boxes scoring below it are dropped (0 to 1)
  float nms_iou = 0.45f;          // a box overlapping a better one of its class by more is dropped (0 to 1)
  OutputLayout layout = OutputLayout::automatic;
};

struct Detection {
  cv::Rect2f box;  // frame pixels: x, y, width, height
  float score;     // objectness x class score, or the class score where the model has no objectness
  int class_id;
};

// Runs one model on frames of any size. Not safe to call from several threads at once: give
// each thread its own detector.
class Detector {
 public:
  // Loads the model and runs it once on a blank input, so that a model OpenCV cannot run fails
  // here. Throws std::invalid_argument for settings out of range, std::runtime_error for a model
  // that cannot be read, loaded or run, whose input size is unknown, whose output has neither
  // layout, or that lacks a class asked for; the message says what to change.
  explicit Detector(const DetectorSettings& settings);
  ~Detector();
  Detector(Detector&&) noexcept;
  Detector& operator=(Detector&&) noexcept;

  // The detections of one 8-bit frame (BGR; grey and BGRA are converted), best score first,
  // class-wise overlaps removed, boxes clipped to the frame. Throws std::invalid_argument for
  // an empty frame or another pixel type.
  std::vector<Detection> detect(const cv::Mat& bgr_frame);

  cv::Size input_size() const;
  int class_count() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The stages of detect, each usable alone.

// Where a frame lies in the model's input once scaled to fit, its aspect kept, and centred
// between even padding.
struct Letterbox {
  cv::Rect placed;    // the scaled frame's pixels in the input
  cv::Point2d scale;  // input pixels per frame pixel, along x and along y

  // A box from input pixels back to frame pixels (not clipped).
  cv::Rect2f to_frame(const cv::Rect2f& input_box) const;
};
Letterbox fit_letterbox(cv::Size frame, cv::Size input);

// A model output read as a table of candidate boxes: value k of box i is
// data[i * box_step + k * value_step].
struct CandidateTable {
  const float* data;
  int boxes;
  int classes;
  bool objectness;  // value 4 is an objectness that scales the class scores, which follow it
  std::size_t box_step;
  std::size_t value_step;
};
// The table of a float output of shape [1, a, b] (or [a, b]) in the given layout, resolved from
// the shape when automatic. Throws std::runtime_error for other shapes and types, for a == b
// when automatic, and for a layout that leaves no class score.
CandidateTable read_candidates(const cv::Mat& output, OutputLayout layout);

// The candidates whose best class is kept (`classes` empty: every class) and whose score is at
// least the threshold, in frame pixels, clipped to the frame; those left without area and those
// with values that are not finite are dropped.
std::vector<Detection> decode_candidates(const CandidateTable& table, const Letterbox& letterbox,
                                         cv::Size frame, const std::vector<int>& classes,
                                         float score_threshold);

// Class-wise non-maximum suppression: drops each box that overlaps a better-scored box of its
// class by more than `iou`. The rest come best score first.
std::vector<Detection> suppress_overlaps(const std::vector<Detection>& candidates, float iou);

// The dimensions of an ONNX model's image input (its first graph input that is not an
// initializer) read from the file's bytes: -1 for a dimension that is not fixed; empty when the
// bytes do not say (no such input, no shape, or bytes that are not a model).
std::vector<std::int64_t> onnx_input_dims(const std::vector<unsigned char>& model_bytes);

}  // namespace halvern
