/*
 * Detects objects in frames with an ONNX model run through OpenCV's dnn module. At construction
 * the settings are checked, the model file is read once, and the input size is settled from the
 * input shape that the file itself declares, read straight from its protocol-buffer bytes. The
 * model is then run once on a grey canvas to choose which output holds the candidates, in which
 * layout, and with how many classes. Each detect call turns the frame into BGR, letterboxes it
 * into the reused canvas, runs the model, reads the candidate table, decodes the boxes that pass
 * the threshold back into frame pixels, and suppresses overlaps class by class.
 */
#include <Halvern/detector.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <utility>

#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>

namespace halvern {

namespace {

// ---- The ONNX file's graph input, read from protocol-buffer wire format --------------------
// OpenCV's importer keeps the declared input shape to itself, so the few fields that hold it are
// read here: ModelProto.graph (7) > GraphProto.input (11, ValueInfoProto; initializers, 5, may be
// listed as inputs too) > ValueInfoProto.type (2) > TypeProto.tensor_type (1) > shape (2) >
// dim (1) > dim_value (1) or dim_param (2).

struct Span {
  // A view that owns nothing: the bytes it points into must outlive it, as the model's byte vector
  // does while its input dimensions are read.
  const unsigned char* data;
  std::size_t size;
};

// Wire types, taken from the low three bits of each key; fixed-size values are only skipped, since
// no field read here has one.
constexpr int kVarint = 0;
constexpr int kFixed64 = 1;
constexpr int kLengthDelimited = 2;
constexpr int kFixed32 = 5;

// One WireField is reused across calls to next(), so only the member matching `type` is current;
// the other may still hold an earlier field's value, which is why callers check the type first.
struct WireField {
  std::uint64_t number = 0;
  int type = 0;
  std::uint64_t varint = 0;  // of a varint field
  Span bytes{nullptr, 0};    // of a length-delimited field
};

class WireReader {
 public:
  explicit WireReader(Span span) : at_(span.data), end_(span.data + span.size) {}

  // The next field; false at the end and on malformed bytes (then broken()).
  bool next(WireField& field) {
    // Reaching the end exactly is a clean stop: broken_ stays false.
    if (at_ == end_) return false;
    std::uint64_t key = 0;
    if (!varint(key)) return fail();
    // For example, the key byte 0x3a (58) gives field 7 (58 >> 3) of wire type 2 (58 & 7), a
    // model's graph.
    field.number = key >> 3;
    field.type = static_cast<int>(key & 7);
    switch (field.type) {
      // `|| fail()` marks the reader broken when the value is cut short, while still returning
      // false.
      case kVarint: return varint(field.varint) || fail();
      case kFixed64: return skip(8) || fail();
      case kFixed32: return skip(4) || fail();
      case kLengthDelimited: {
        std::uint64_t size = 0;
        // The stated length is checked against the bytes that remain before anything is taken, so
        // an overlong length fails instead of running past end_.
        if (!varint(size) || size > static_cast<std::uint64_t>(end_ - at_)) return fail();
        field.bytes = {at_, static_cast<std::size_t>(size)};
        at_ += size;
        return true;
      }
      // Wire types 3 and 4 (groups), and 6 and 7, are treated as malformed, which stops the whole
      // message.
      default: return fail();  // groups: not in ONNX files
    }
  }

  bool broken() const { return broken_; }

 private:
  // Little-endian groups of seven bits, where a set high bit means another byte follows: 0x96 0x01
  // gives 0x16 + (1 << 7) = 150. After ten bytes, or at the end of the buffer, it returns false.
  bool varint(std::uint64_t& value) {
    value = 0;
    for (int shift = 0; shift < 64 && at_ != end_; shift += 7) {
      const unsigned char byte = *at_++;
      value |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
      if ((byte & 0x80) == 0) return true;
    }
    return false;
  }

  bool skip(std::size_t n) {
    if (static_cast<std::size_t>(end_ - at_) < n) return false;
    at_ += n;
    return true;
  }

  bool fail() {
    broken_ = true;
    return false;
  }

  const unsigned char* at_;
  const unsigned char* end_;
  bool broken_ = false;
};

// Calls visit(field) for each field of the message; false if its bytes are malformed.
template <typename Visit>
bool for_each_field(Span message, Visit visit) {
  // visit has already seen every field before a malformed one, so callers must drop what they
  // gathered when this returns false.
  WireReader reader(message);
  WireField field;
  while (reader.next(field)) visit(field);
  return !reader.broken();
}

// The first length-delimited field `number` of the message, if it has one and is well formed.
bool find_bytes(Span message, std::uint64_t number, Span& found) {
  // Later fields with the same number are ignored, but the scan still runs to the end, so a
  // malformed tail gives false even after a match.
  bool seen = false;
  const bool intact = for_each_field(message, [&](const WireField& field) {
    if (!seen && field.number == number && field.type == kLengthDelimited) {
      found = field.bytes;
      seen = true;
    }
  });
  return intact && seen;
}

// An absent field and a malformed message both give the empty string.
std::string string_field(Span message, std::uint64_t number) {
  Span text{nullptr, 0};
  if (!find_bytes(message, number, text)) return {};
  return std::string(reinterpret_cast<const char*>(text.data), text.size);
}

// The dimensions of a ValueInfoProto's tensor type; empty when it has no shape.
std::vector<std::int64_t> tensor_dims(Span value_info) {
  // The path type (2), then tensor_type (1), then shape (2); any missing step means no shape.
  Span type{nullptr, 0}, tensor{nullptr, 0}, shape{nullptr, 0};
  if (!find_bytes(value_info, 2, type) || !find_bytes(type, 1, tensor) || !find_bytes(tensor, 2, shape))
    return {};
  std::vector<std::int64_t> dims;
  const bool intact = for_each_field(shape, [&](const WireField& dim) {
    // Fields other than dim are ignored.
    if (dim.number != 1 || dim.type != kLengthDelimited) return;
    // A dim_value of 0, a dim_param, or no value at all each end up as -1, so callers see only
    // positive sizes or -1.
    std::int64_t value = -1;  // a named or unstated dimension
    for_each_field(dim.bytes, [&](const WireField& part) {
      if (part.number == 1 && part.type == kVarint) value = static_cast<std::int64_t>(part.varint);
    });
    // For example, a shape of 1, 3, 640, 640 gives {1, 3, 640, 640}; a named batch size gives {-1,
    // 3, 640, 640}.
    dims.push_back(value > 0 ? value : -1);
  });
  // A malformed shape reads as no shape, so the caller then asks for a set input size.
  return intact ? dims : std::vector<std::int64_t>{};
}

// ---- Loading -------------------------------------------------------------------------------

constexpr unsigned char kPadGrey = 114;

std::string model_named(const std::string& path) { return "detector model '" + path + "'"; }

// The plain sentence first; OpenCV's own report after it, for those who want the detail.
[[noreturn]] void refuse_model(const std::string& path, const std::string& failure, const cv::Exception& e) {
  // The message is cut after its last character that is neither a space nor a newline; if it holds
  // only those, npos + 1 wraps to 0 and nothing of it is kept.
  throw std::runtime_error(model_named(path) + " " + failure + " by OpenCV " + cv::getVersionString() +
                           ". Export the model again at ONNX opset 12 (a YOLOv5 export at opset 12 "
                           "loads; YOLOv8 exports need OpenCV 4.7 or newer), try another export, or "
                           "use a newer OpenCV.\nOpenCV said: " +
                           e.msg.substr(0, e.msg.find_last_not_of(" \n") + 1));
}

// The comparisons are negated so that NaN thresholds fail them. A size with one side 0 and the
// other positive, such as 640x0, is refused: only 0x0 means unset.
void check_settings(const DetectorSettings& s) {
  if (s.model_path.empty()) throw std::invalid_argument("detector: no model path given");
  const bool size_unset = s.input_size.width == 0 && s.input_size.height == 0;
  if (!size_unset && (s.input_size.width <= 0 || s.input_size.height <= 0))
    throw std::invalid_argument("detector input size " + std::to_string(s.input_size.width) + "x" +
                                std::to_string(s.input_size.height) +
                                ": both sides must be positive (or both 0 to take the model's)");
  for (const int c : s.classes)
    if (c < 0) throw std::invalid_argument("detector class " + std::to_string(c) + ": class ids start at 0");
  if (!(s.score_threshold > 0.f && s.score_threshold <= 1.f))
    throw std::invalid_argument("detector score threshold " + std::to_string(s.score_threshold) +
                                ": must be above 0 and at most 1");
  if (!(s.nms_iou >= 0.f && s.nms_iou <= 1.f))
    throw std::invalid_argument("detector NMS overlap " + std::to_string(s.nms_iou) +
                                ": must be from 0 to 1");
}

// The error_code overloads keep the filesystem checks from throwing on their own. Opening at the
// end lets tellg give the size; a failed tellg (-1) or a failed read throws, and an empty file
// gives an empty vector.
std::vector<unsigned char> read_model_file(const std::string& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error))
    throw std::runtime_error(model_named(path) + ": " +
                             (std::filesystem::exists(path, error) ? "not a file" : "no such file") +
                             "; give the path of an ONNX file");
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  const std::streamoff size = in.tellg();
  std::vector<unsigned char> bytes(size > 0 ? static_cast<std::size_t>(size) : 0);
  if (in && size >= 0) in.seekg(0).read(reinterpret_cast<char*>(bytes.data()), size);
  if (!in || size < 0) throw std::runtime_error(model_named(path) + ": cannot be read");
  return bytes;
}

const char* const kSetInputSize =
    "set the input size (input_size) to the size the model was exported for, such as 640x640";

// The input size: the model's where it is fixed, else the one set; refused when they disagree.
cv::Size resolve_input_size(const std::vector<std::int64_t>& dims, cv::Size set, const std::string& path) {
  // Testing the width alone is enough: check_settings leaves both sides positive or both 0.
  const bool size_set = set.width > 0;
  if (dims.empty()) {
    if (size_set) return set;
    throw std::runtime_error(model_named(path) + " does not state its input size: " + kSetInputSize);
  }
  // The input must have four dimensions, with batch 1 and 3 channels, or those left unstated.
  if (dims.size() != 4 || (dims[1] != -1 && dims[1] != 3) || (dims[0] != -1 && dims[0] != 1))
    throw std::runtime_error(model_named(path) + " takes an input of " + std::to_string(dims.size()) +
                             " dimensions, not an image [1, 3, height, width]");
  const std::int64_t height = dims[2], width = dims[3];
  if (!size_set) {
    // For example, {1, 3, 640, 640} with no size set gives 640x640, the width taken from dims[3].
    if (height > 0 && width > 0) return {static_cast<int>(width), static_cast<int>(height)};
    throw std::runtime_error(model_named(path) + " takes images of any size: " + kSetInputSize);
  }
  // Only a fixed side can disagree: {1, 3, -1, 640} accepts a set 640x480, since its height is
  // open.
  if ((width > 0 && width != set.width) || (height > 0 && height != set.height))
    throw std::runtime_error(model_named(path) + " takes " + (width > 0 ? std::to_string(width) : "any") +
                             "x" + (height > 0 ? std::to_string(height) : "any") + " images, not the " +
                             std::to_string(set.width) + "x" + std::to_string(set.height) +
                             " set: leave the input size unset, or export the model at that size");
  return set;
}

std::string shape_text(const cv::Mat& m) {
  std::string text = "[";
  for (int i = 0; i < m.dims; ++i) text += (i ? ", " : "") + std::to_string(m.size[i]);
  return text + "]";
}

// Values of a candidate box, read with the table's steps.
struct CandidateValues {
  // The first value of one box and the distance between its values: 1 when boxes are rows, N when
  // they are columns.
  const float* first;
  std::size_t step;
  float operator[](int k) const { return first[static_cast<std::size_t>(k) * step]; }
};

// An empty list keeps every class.
bool class_kept(const std::vector<int>& classes, int id) {
  return classes.empty() || std::find(classes.begin(), classes.end(), id) != classes.end();
}

// Corners are clamped to the frame, so a box wholly outside it collapses to zero width or height,
// which decode_candidates then drops.
cv::Rect2f clipped(const cv::Rect2f& box, cv::Size frame) {
  const float x1 = std::clamp(box.x, 0.f, static_cast<float>(frame.width));
  const float y1 = std::clamp(box.y, 0.f, static_cast<float>(frame.height));
  const float x2 = std::clamp(box.x + box.width, 0.f, static_cast<float>(frame.width));
  const float y2 = std::clamp(box.y + box.height, 0.f, static_cast<float>(frame.height));
  return {x1, y1, x2 - x1, y2 - y1};
}

}  // namespace

// ---- The stages ----------------------------------------------------------------------------

std::vector<std::int64_t> onnx_input_dims(const std::vector<unsigned char>& model_bytes) {
  // Inputs are gathered first and initializer names alongside them, because either can come first
  // in the graph; the first input whose name is no initializer's name gives the dimensions.
  Span graph{nullptr, 0};
  if (!find_bytes({model_bytes.data(), model_bytes.size()}, 7, graph)) return {};
  std::vector<std::string> initializers;
  std::vector<Span> inputs;
  const bool intact = for_each_field(graph, [&](const WireField& field) {
    if (field.type != kLengthDelimited) return;
    if (field.number == 5) initializers.push_back(string_field(field.bytes, 8));
    if (field.number == 11) inputs.push_back(field.bytes);
  });
  if (!intact) return {};
  for (const Span input : inputs) {
    const std::string name = string_field(input, 1);
    if (std::find(initializers.begin(), initializers.end(), name) == initializers.end())
      return tensor_dims(input);
  }
  return {};
}

// Undoes the letterbox: subtract the placed origin, then divide by the scale of each axis. A
// 1280x720 frame in a 640x640 input is placed at (0, 140) with scale 0.5, so the input box (100,
// 240, 50, 50) maps to (200, 200, 100, 100).
cv::Rect2f Letterbox::to_frame(const cv::Rect2f& b) const {
  return {static_cast<float>((b.x - placed.x) / scale.x), static_cast<float>((b.y - placed.y) / scale.y),
          static_cast<float>(b.width / scale.x), static_cast<float>(b.height / scale.y)};
}

// The smaller of the two ratios fits the whole frame. The scale of each axis is then taken from
// the rounded size, so the two can differ slightly.
Letterbox fit_letterbox(cv::Size frame, cv::Size input) {
  if (frame.empty() || input.empty()) throw std::invalid_argument("letterbox of an empty frame or input");
  const double fit = std::min(static_cast<double>(input.width) / frame.width,
                              static_cast<double>(input.height) / frame.height);
  const cv::Size scaled(std::clamp(static_cast<int>(std::lround(frame.width * fit)), 1, input.width),
                        std::clamp(static_cast<int>(std::lround(frame.height * fit)), 1, input.height));
  // An odd padding puts its extra pixel on the right and at the bottom.
  const cv::Point origin((input.width - scaled.width) / 2, (input.height - scaled.height) / 2);
  return {cv::Rect(origin, scaled), cv::Point2d(static_cast<double>(scaled.width) / frame.width,
                                                static_cast<double>(scaled.height) / frame.height)};
}

CandidateTable read_candidates(const cv::Mat& output, OutputLayout layout) {
  // A 2-D table, or a 3-D one with a batch of 1, as the candidates.
  const bool batched = output.dims == 3 && output.size[0] == 1;
  if (output.type() != CV_32F || !output.isContinuous() || !(batched || output.dims == 2))
    throw std::runtime_error("output of type " + cv::typeToString(output.type()) + " and shape " +
                             shape_text(output) + ": a float [1, N, 5 + C] or [1, 4 + C, N] is expected");
  const int a = output.size[output.dims - 2], b = output.size[output.dims - 1];
  if (layout == OutputLayout::automatic) {
    if (a == b)
      throw std::runtime_error("output of shape " + shape_text(output) +
                               ": its layout cannot be told from its shape; set the layout (box rows "
                               "[1, N, 5 + C] or box columns [1, 4 + C, N])");
    // The shorter side is taken as the values: [1, 84, 8400] reads as columns with 80 classes, and
    // [1, 25200, 85] reads as rows with 80 classes.
    layout = a < b ? OutputLayout::box_columns : OutputLayout::box_rows;
  }
  const bool rows = layout == OutputLayout::box_rows;
  const int values = rows ? b : a;
  const int classes = values - (rows ? 5 : 4);
  if (classes < 1)
    throw std::runtime_error("output of shape " + shape_text(output) + " read as box " +
                             (rows ? "rows [1, N, 5 + C]" : "columns [1, 4 + C, N]") +
                             " leaves no class score; if the layout was told from the shape, set it");
  // In rows, the next box is b values on and its values lie side by side; in columns, the next box
  // is 1 on and its values are b apart.
  const std::size_t along = static_cast<std::size_t>(b);
  return {output.ptr<float>(), rows ? a : b, classes, rows, rows ? along : 1, rows ? 1 : along};
}

std::vector<Detection> decode_candidates(const CandidateTable& table, const Letterbox& letterbox,
                                         cv::Size frame, const std::vector<int>& classes,
                                         float score_threshold) {
  std::vector<Detection> found;
  // Rows carry an objectness score at value 4, so their class scores start at 5.
  const int first_class = table.objectness ? 5 : 4;
  for (int i = 0; i < table.boxes; ++i) {
    const CandidateValues v{table.data + static_cast<std::size_t>(i) * table.box_step, table.value_step};
    const float objectness = table.objectness ? v[4] : 1.f;
    if (!(objectness >= score_threshold)) continue;  // class scores of at most 1 only lower it
    int best = 0;
    // The strictly greater test leaves a tie with the lower class id.
    for (int c = 1; c < table.classes; ++c)
      if (v[first_class + c] > v[first_class + best]) best = c;
    const float score = objectness * v[first_class + best];
    // Only the best class is checked against the class list: a box whose best class is filtered
    // out is dropped even if a kept class would pass.
    if (!(score >= score_threshold) || !class_kept(classes, best)) continue;
    if (!std::isfinite(v[0]) || !std::isfinite(v[1]) || !std::isfinite(v[2]) || !std::isfinite(v[3]))
      continue;
    // The first four values are the centre x, centre y, width and height, in input pixels.
    const cv::Rect2f input_box(v[0] - v[2] / 2, v[1] - v[3] / 2, v[2], v[3]);
    const cv::Rect2f box = clipped(letterbox.to_frame(input_box), frame);
    if (box.width > 0 && box.height > 0) found.push_back({box, score, best});
  }
  return found;
}

std::vector<Detection> suppress_overlaps(const std::vector<Detection>& candidates, float iou) {
  // Boxes of different classes are moved apart so that one suppression pass treats each class
  // alone (OpenCV 4.6 has no batched suppression).
  double reach = 0;
  // Every shift is a multiple of one more than the largest right or bottom edge, so shifted groups
  // of different classes cannot overlap: with a reach of 1280, class 2 moves by 2562 on both axes.
  for (const Detection& d : candidates) reach = std::max({reach, double(d.box.br().x), double(d.box.br().y)});
  const double class_offset = reach + 1;
  std::vector<cv::Rect2d> boxes;
  std::vector<float> scores;
  boxes.reserve(candidates.size());
  scores.reserve(candidates.size());
  for (const Detection& d : candidates) {
    const double shift = d.class_id * class_offset;
    boxes.emplace_back(d.box.x + shift, d.box.y + shift, d.box.width, d.box.height);
    scores.push_back(d.score);
  }
  std::vector<int> kept;
  // A score threshold of 0, since decode_candidates has already applied the real one.
  cv::dnn::NMSBoxes(boxes, scores, 0.f, iou, kept);
  std::vector<Detection> result;
  result.reserve(kept.size());
  // The result keeps the unshifted boxes.
  for (const int i : kept) result.push_back(candidates[static_cast<std::size_t>(i)]);
  return result;
}

// ---- The detector --------------------------------------------------------------------------

struct Detector::Impl {
  explicit Impl(const DetectorSettings& s);

  // Letterboxes the frame into the input canvas.
  void place(const cv::Mat& bgr);
  // Runs the model on the canvas; its candidate output.
  const cv::Mat& run();

  DetectorSettings settings;
  cv::dnn::Net net;
  cv::Size input;
  std::vector<std::string> output_names;
  std::size_t output_index = 0;  // of the output holding the candidates
  // Set from the first run, so later frames never guess the layout again.
  OutputLayout layout = OutputLayout::automatic;
  int class_count = 0;

  // Reused from frame to frame.
  cv::Size frame_size;  // of the last frame: its letterbox and padding stay
  Letterbox letterbox{};
  cv::Mat converted, canvas, blob;
  std::vector<cv::Mat> outputs;
};

Detector::Impl::Impl(const DetectorSettings& s) : settings(s) {
  check_settings(s);
  const std::string& path = s.model_path;
  {
    // The bytes live only in this block: both the loader and the input dimensions read them here.
    const std::vector<unsigned char> bytes = read_model_file(path);
    try {
      net = cv::dnn::readNetFromONNX(bytes);
    } catch (const cv::Exception& e) {
      refuse_model(path, "could not be loaded", e);
    }
    input = resolve_input_size(onnx_input_dims(bytes), s.input_size, path);
  }
  output_names = net.getUnconnectedOutLayersNames();
  // The whole canvas is grey first, so the padding around the placed frame is grey.
  canvas.create(input, CV_8UC3);
  canvas.setTo(cv::Scalar::all(kPadGrey));

  // A first run on the blank canvas: models that load but cannot run fail here, and the output
  // shows which of the model's outputs holds the candidates and in which layout.
  try {
    run();
  } catch (const cv::Exception& e) {
    refuse_model(path, "was loaded but could not be run", e);
  }
  // The first output shaped like a candidate table is taken.
  const auto candidates = std::find_if(outputs.begin(), outputs.end(), [](const cv::Mat& m) {
    return m.dims == 2 || (m.dims == 3 && m.size[0] == 1);
  });
  if (candidates == outputs.end())
    throw std::runtime_error(model_named(path) + ": none of its " + std::to_string(outputs.size()) +
                             " output(s) has the shape [1, N, 5 + C] or [1, 4 + C, N]" +
                             (outputs.empty() ? "" : " (the first is " + shape_text(outputs[0]) + ")"));
  output_index = static_cast<std::size_t>(candidates - outputs.begin());
  // The layout read here, even when it was told from the shape, is kept for every later frame.
  try {
    const CandidateTable table = read_candidates(*candidates, s.layout);
    layout = table.objectness ? OutputLayout::box_rows : OutputLayout::box_columns;
    class_count = table.classes;
  } catch (const std::runtime_error& e) {
    throw std::runtime_error(model_named(path) + ": " + e.what());
  }
  // The class ids asked for must exist in the model's output.
  for (const int c : s.classes)
    if (c >= class_count)
      throw std::runtime_error(model_named(path) + " has " + std::to_string(class_count) +
                               " class(es), numbered from 0: it has no class " + std::to_string(c));
}

void Detector::Impl::place(const cv::Mat& bgr) {
  // The letterbox and the padding change only with the frame size; otherwise resize writes only
  // the placed part, and the grey padding from before stays.
  if (bgr.size() != frame_size) {
    letterbox = fit_letterbox(bgr.size(), input);
    canvas.setTo(cv::Scalar::all(kPadGrey));
    frame_size = bgr.size();
  }
  cv::Mat placed = canvas(letterbox.placed);  // resize writes into the canvas itself
  cv::resize(bgr, placed, placed.size(), 0, 0, cv::INTER_LINEAR);
}

const cv::Mat& Detector::Impl::run() {
  // Scaled to 0 to 1, with red and blue swapped; no resize or crop, since the canvas already has
  // the input size.
  cv::dnn::blobFromImage(canvas, blob, 1.0 / 255, cv::Size(), cv::Scalar(), /*swapRB=*/true, /*crop=*/false,
                         CV_32F);
  net.setInput(blob);
  net.forward(outputs, output_names);
  // A reference into outputs, valid until the next run.
  return outputs[output_index];
}

namespace {

// The frame as 3-channel BGR: itself, or converted into `converted`.
const cv::Mat& as_bgr(const cv::Mat& frame, cv::Mat& converted) {
  if (frame.empty()) throw std::invalid_argument("detector: empty frame");
  const int channels = frame.channels();
  if (frame.dims != 2 || frame.depth() != CV_8U || (channels != 1 && channels != 3 && channels != 4))
    throw std::invalid_argument("detector: frames of 8-bit BGR, grey or BGRA pixels are expected, not " +
                                cv::typeToString(frame.type()) + " of " + std::to_string(frame.dims) +
                                " dimensions");
  // Three channels are used as they are, with no copy.
  if (channels == 3) return frame;
  cv::cvtColor(frame, converted, channels == 1 ? cv::COLOR_GRAY2BGR : cv::COLOR_BGRA2BGR);
  return converted;
}

}  // namespace

Detector::Detector(const DetectorSettings& settings) : impl_(std::make_unique<Impl>(settings)) {}
Detector::~Detector() = default;
Detector::Detector(Detector&&) noexcept = default;
Detector& Detector::operator=(Detector&&) noexcept = default;

std::vector<Detection> Detector::detect(const cv::Mat& bgr_frame) {
  Impl& d = *impl_;
  const cv::Mat& bgr = as_bgr(bgr_frame, d.converted);
  d.place(bgr);
  // The table points into the network's output, so it is read before any other run.
  const CandidateTable table = read_candidates(d.run(), d.layout);
  return suppress_overlaps(
      decode_candidates(table, d.letterbox, bgr.size(), d.settings.classes, d.settings.score_threshold),
      d.settings.nms_iou);
}

cv::Size Detector::input_size() const { return impl_->input; }

int Detector::class_count() const { return impl_->class_count; }

}  // namespace halvern
