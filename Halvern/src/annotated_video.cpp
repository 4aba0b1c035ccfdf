// The annotated video, written through OpenCV's FFmpeg writer.
#include "Halvern/annotated_video.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <stdexcept>
#include <utility>

#include <opencv2/imgproc.hpp>

#include "Halvern/tracker.h"

namespace halvern {

namespace {

// BGR colours of the track states.
const cv::Scalar kTrackingColour(60, 200, 60);
const cv::Scalar kSearchingColour(0, 165, 255);
const cv::Scalar kLostColour(40, 40, 230);

// Any state other than tracking or searching is drawn in the lost colour, including values outside
// the three known states.
const cv::Scalar& colour_of(int state) {
  if (state == Tracker::STATUS_TRACKING) return kTrackingColour;
  if (state == Tracker::STATUS_SEARCHING) return kSearchingColour;
  return kLostColour;
}

constexpr int kFont = cv::FONT_HERSHEY_SIMPLEX;
constexpr double kLabelScale = 0.5;

// Reads exactly four characters, so the codec must be a four-letter name such as the ones
// codec_for returns or the "mp4v" fallback.
int fourcc_of(const std::string& codec) {
  return cv::VideoWriter::fourcc(codec[0], codec[1], codec[2], codec[3]);
}

// Pixels as int, with far-off or undefined coordinates kept out of the conversion.
int to_pixel(double value) { return cvRound(std::clamp(value, -1e6, 1e6)); }

// A box with any NaN or infinite coordinate is skipped whole, because std::clamp passes NaN
// through and to_pixel could not bound it.
void draw_box(cv::Mat& image, const DrawnBox& drawn) {
  const cv::Rect2d& box = drawn.box;
  if (!std::isfinite(box.x) || !std::isfinite(box.y) || !std::isfinite(box.width) ||
      !std::isfinite(box.height)) {
    return;
  }
  const int x = to_pixel(box.x), y = to_pixel(box.y);
  const int w = to_pixel(box.width), h = to_pixel(box.height);
  const cv::Scalar& colour = colour_of(drawn.state);
  // The far corner is inclusive, so a box at x 5 with width 10 covers pixel columns 5 through 14;
  // the outline is 2 pixels thick.
  cv::rectangle(image, {x, y}, {x + w - 1, y + h - 1}, colour, 2);
  // The id on a tab above the box, kept inside the frame.
  const std::string label = std::to_string(drawn.id);
  int baseline = 0;
  const cv::Size text = cv::getTextSize(label, kFont, kLabelScale, 1, &baseline);
  // The upper bound is kept at 0 or above so that std::clamp gets low <= high even when the label
  // is wider than the frame; on a 640-wide frame with 20-pixel text, left is at most 616.
  const int left = std::clamp(x, 0, std::max(0, image.cols - text.width - 4));
  // A box touching the top edge gets its tab at row 0, drawn over the box itself.
  const int top = std::max(y - text.height - 4, 0);
  cv::rectangle(image, {left, top}, {left + text.width + 4, top + text.height + 4}, colour, cv::FILLED);
  cv::putText(image, label, {left + 2, top + text.height + 1}, kFont, kLabelScale, {0, 0, 0}, 1, cv::LINE_AA);
}

// The key sits in the bottom-left corner (the frame number is top-left): a colour swatch and
// its word for each state, on a darkened panel.
constexpr int kKeyMargin = 8, kKeyPadding = 6, kSwatch = 12, kKeyGap = 5;
constexpr double kKeyScale = 0.45;

}  // namespace

// The extension is compared in lower case, so ".MP4" also gives avc1; any other name throws here,
// before the constructor body runs or any file is opened.
std::string AnnotatedVideoWriter::codec_for(const std::string& path) {
  std::string suffix = std::filesystem::path(path).extension().string();
  std::transform(suffix.begin(), suffix.end(), suffix.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (suffix == ".mp4") return "avc1";
  if (suffix == ".avi") return "MJPG";
  throw std::invalid_argument("annotated video '" + path + "': the name must end in .mp4 or .avi");
}

AnnotatedVideoWriter::AnnotatedVideoWriter(const std::string& path, double fps, cv::Size size,
                                           KeyLabels labels)
    : path_(path), size_(size), labels_(std::move(labels)), codec_(codec_for(path)) {
  // Written as a negation so that a NaN frame rate is also rejected.
  if (!(std::isfinite(fps) && fps > 0) || size.width <= 0 || size.height <= 0) {
    throw std::invalid_argument("annotated video '" + path +
                                "': needs a frame size and a frame rate above 0");
  }
  writer_.open(path, cv::CAP_FFMPEG, fourcc_of(codec_), fps, size);
  // Only the mp4 case has a fallback; a failed MJPG open goes straight to the throw below.
  if (!writer_.isOpened() && codec_ == "avc1") {
    // OpenCV built without an H.264 encoder: MPEG-4 part 2 plays in desktop players, not browsers.
    codec_ = "mp4v";
    writer_.open(path, cv::CAP_FFMPEG, fourcc_of(codec_), fps, size);
    note_ = "annotated video '" + path +
            "': this OpenCV has no H.264 encoder, so it is MPEG-4 part 2 (mp4v), " +
            "which desktop players play but web browsers may not";
  }
  if (!writer_.isOpened()) throw std::runtime_error("annotated video '" + path + "' cannot be written");
  // Done once here because the labels and the frame size cannot change after construction.
  place_key();
}

AnnotatedVideoWriter::~AnnotatedVideoWriter() { close(); }

void AnnotatedVideoWriter::write(const cv::Mat& frame, int frame_number, const std::vector<DrawnBox>& boxes) {
  // After close() the writer is released, so later writes fail here instead of being dropped.
  if (!writer_.isOpened()) throw std::logic_error("annotated video '" + path_ + "': written after close()");
  // The writer drops frames of another size without a word.
  if (frame.type() != CV_8UC3 || frame.size() != size_) {
    throw std::invalid_argument("annotated video '" + path_ + "': a frame of " + std::to_string(frame.cols) +
                                "x" + std::to_string(frame.rows) + " with " +
                                std::to_string(frame.channels()) + " channel(s), not " +
                                std::to_string(size_.width) + "x" + std::to_string(size_.height) + " BGR");
  }
  // Drawing goes onto canvas_, reused from frame to frame, so the caller's frame is never changed.
  frame.copyTo(canvas_);
  for (const DrawnBox& box : boxes) draw_box(canvas_, box);
  cv::putText(canvas_, "frame " + std::to_string(frame_number), {8, 20}, kFont, 0.6, {255, 255, 255}, 2,
              cv::LINE_AA);
  // The key is drawn after the boxes, so it stays on top of any box that reaches the bottom-left
  // corner.
  draw_key();
  writer_.write(canvas_);
}

void AnnotatedVideoWriter::place_key() {
  int text_width = 0, baseline = 0;
  for (const std::string* label : {&labels_.tracking, &labels_.searching, &labels_.lost}) {
    const cv::Size text = cv::getTextSize(*label, kFont, kKeyScale, 1, &baseline);
    text_width = std::max(text_width, text.width);
    key_text_height_ = std::max(key_text_height_, text.height);
  }
  // With a label 10 pixels tall, the row is max(12, 10) + 5 = 17, and the panel below is 3 * 17 -
  // 5 + 12 = 58 pixels high, placed 8 pixels above the bottom edge.
  key_row_height_ = std::max(kSwatch, key_text_height_) + kKeyGap;
  // Three rows without the gap after the last one, plus padding above and below.
  const int height = 3 * key_row_height_ - kKeyGap + 2 * kKeyPadding;
  key_panel_ = cv::Rect(kKeyMargin, size_.height - kKeyMargin - height,
                        2 * kKeyPadding + kSwatch + kKeyGap + text_width, height);
}

void AnnotatedVideoWriter::draw_key() {
  // The panel is cut to the frame so that a frame smaller than the key gives no out-of-range
  // region; the region shares canvas_'s pixels.
  cv::Mat shade = canvas_(key_panel_ & cv::Rect({}, canvas_.size()));
  // Same type and size, so the scaling to 35% writes back into the region and darkens the canvas
  // behind the key.
  shade.convertTo(shade, -1, 0.35);
  const std::pair<const std::string&, const cv::Scalar&> rows[] = {{labels_.tracking, kTrackingColour},
                                                                   {labels_.searching, kSearchingColour},
                                                                   {labels_.lost, kLostColour}};
  for (int i = 0; i < 3; ++i) {
    const cv::Point swatch(key_panel_.x + kKeyPadding, key_panel_.y + kKeyPadding + i * key_row_height_);
    cv::rectangle(canvas_, cv::Rect(swatch, cv::Size(kSwatch, kSwatch)), rows[i].second, cv::FILLED);
    // The baseline is set half a text height below the swatch's middle, which centres the text on
    // the swatch; with text 10 high it lies 11 pixels below the swatch top.
    const cv::Point text(swatch.x + kSwatch + kKeyGap, swatch.y + (kSwatch + key_text_height_) / 2);
    cv::putText(canvas_, rows[i].first, text, kFont, kKeyScale, {255, 255, 255}, 1, cv::LINE_AA);
  }
}

void AnnotatedVideoWriter::close() { writer_.release(); }

}  // namespace halvern
