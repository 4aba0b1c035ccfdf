// The detector's stages: the letterbox, reading and decoding both output layouts, class-wise
// suppression, the ONNX input scan, and the refusals of settings and models.
#include <Halvern/detector.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include <unistd.h>

namespace {

using halvern::CandidateTable;
using halvern::Detection;
using halvern::Detector;
using halvern::DetectorSettings;
using halvern::OutputLayout;

// Each of the four fields is compared on its own, so a failure names the coordinate that is off
// rather than only reporting that the rectangles differ.
void expect_rect(const cv::Rect2f& actual, const cv::Rect2f& expected, float tol) {
  EXPECT_NEAR(actual.x, expected.x, tol);
  EXPECT_NEAR(actual.y, expected.y, tol);
  EXPECT_NEAR(actual.width, expected.width, tol);
  EXPECT_NEAR(actual.height, expected.height, tol);
}

// ---- Letterbox -----------------------------------------------------------------------------

struct LetterboxCase {
  // `frame` is the camera image size, `input` the model's input size, and `placed` is where the
  // scaled frame is expected to sit inside the input.
  cv::Size frame, input;
  cv::Rect placed;
};

// Scale is the smaller of the two side ratios, and the leftover is split with the smaller half
// first. For example, 640x480 into 320x320 scales by 0.5 to 320x240, and the 80 spare rows split
// 40/40. For 10x7 into 10x10, the scale is 1 and the 3 spare rows split 1 above and 2 below.
TEST(Letterbox, ScalesToFitAndCentresBetweenEvenPadding) {
  const LetterboxCase cases[] = {
      {{640, 480}, {320, 320}, {0, 40, 320, 240}},     // landscape: bars above and below
      {{480, 640}, {320, 320}, {40, 0, 240, 320}},     // portrait: bars left and right
      {{1920, 1080}, {640, 640}, {0, 140, 640, 360}},  // downscaled
      {{160, 120}, {640, 640}, {0, 80, 640, 480}},     // upscaled
      {{100, 100}, {64, 48}, {8, 0, 48, 48}},          // square frame, oblong input
      {{10, 7}, {10, 10}, {0, 1, 10, 7}},              // odd padding: the extra row at the bottom
      {{640, 640}, {640, 640}, {0, 0, 640, 640}},      // the input's own size: no padding
      {{4000, 1}, {64, 64}, {0, 31, 64, 1}},           // a sliver keeps one row
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.frame << " into " << c.input);
    const halvern::Letterbox box = halvern::fit_letterbox(c.frame, c.input);
    // `cv::Rect` equality is exact, so any rounding of the placed size or offset shows up here.
    EXPECT_EQ(box.placed, c.placed);
    // The frame's corners land on the placed rectangle's.
    expect_rect(box.to_frame(cv::Rect2f(c.placed)), cv::Rect2f(0, 0, c.frame.width, c.frame.height), 1e-3f);
  }
  // A frame with a zero side has no scale to fit, so it is refused before any division.
  EXPECT_THROW(halvern::fit_letterbox({0, 480}, {640, 640}), std::invalid_argument);
}

// ---- Output tables -------------------------------------------------------------------------

// A candidate as both layouts hold it: box in input pixels, objectness, two class scores.
struct Candidate {
  // `cx` and `cy` are the box centre; `w` and `h` are its size. All are in model input pixels, as
  // a model would emit them.
  float cx, cy, w, h, objectness, class0, class1;
};

// The output of a model with these candidates: box rows [1, N, 5 + 2] with the objectness, or
// box columns [1, 4 + 2, N] with the class scores already multiplied by it.
cv::Mat model_output(const std::vector<Candidate>& candidates, OutputLayout layout) {
  const int n = static_cast<int>(candidates.size());
  const bool rows = layout == OutputLayout::box_rows;
  const int values = rows ? 7 : 6;
  // For three candidates, rows give [1, 3, 7] and columns give [1, 6, 3], so the box axis is the
  // middle axis in one layout and the last axis in the other.
  const int shape[] = {1, rows ? n : values, rows ? values : n};
  cv::Mat out(3, shape, CV_32F);
  float* data = out.ptr<float>();
  for (int i = 0; i < n; ++i) {
    const Candidate& c = candidates[static_cast<size_t>(i)];
    const std::vector<float> row =
        rows ? std::vector<float>{c.cx, c.cy, c.w, c.h, c.objectness, c.class0, c.class1}
             : std::vector<float>{c.cx, c.cy, c.w, c.h, c.objectness * c.class0, c.objectness * c.class1};
    // In rows, value k of candidate i is stored at i*7+k. In columns it is at k*n+i, so one
    // candidate's values are n apart. With n = 3, candidate 2's width lands at 16 in rows and at 8
    // in columns.
    for (int k = 0; k < values; ++k) data[rows ? i * values + k : k * n + i] = row[static_cast<size_t>(k)];
  }
  return out;
}

// `objectness` is the expected flag telling whether the table was read as rows with an objectness
// value. `boxes` and `classes` are the counts expected after reading.
struct ShapeCase {
  std::vector<int> shape;
  OutputLayout layout;
  bool objectness;  // the layout read
  int boxes, classes;
};

// With `automatic`, the longer of the two last axes is taken as the box count. [1, 25200, 85] is
// read as rows with 85 - 5 = 80 classes. [1, 84, 8400] is read as columns with 84 - 4 = 80
// classes. A square shape is only read when the layout is named, and then rows and columns give 1
// and 2 classes.
TEST(ReadCandidates, TellsTheLayoutsApartByTheLongerAxis) {
  const ShapeCase cases[] = {
      {{1, 25200, 85}, OutputLayout::automatic, true, 25200, 80},
      {{1, 84, 8400}, OutputLayout::automatic, false, 8400, 80},
      {{8400, 6}, OutputLayout::automatic, true, 8400, 1},  // no batch axis
      {{1, 6, 6}, OutputLayout::box_rows, true, 6, 1},      // square: named
      {{1, 6, 6}, OutputLayout::box_columns, false, 6, 2},
      {{1, 3, 85}, OutputLayout::box_rows, true, 3, 80},  // fewer boxes than values: named
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "shape of " << c.shape.size() << " dims, first " << c.shape[1]);
    // The values are all zero because only the shape and type are read here.
    const cv::Mat out(static_cast<int>(c.shape.size()), c.shape.data(), CV_32F, cv::Scalar(0));
    const CandidateTable table = halvern::read_candidates(out, c.layout);
    EXPECT_EQ(table.objectness, c.objectness);
    EXPECT_EQ(table.boxes, c.boxes);
    EXPECT_EQ(table.classes, c.classes);
  }
}

// Each case pairs a shape with a phrase its error must contain. For example, [1, 3, 85] is read as
// columns because 85 is longer, which leaves 3 - 4 values for class scores.
TEST(ReadCandidates, RefusesShapesOfNeitherLayout) {
  const struct {
    std::vector<int> shape;
    int type;
    OutputLayout layout;
    const char* said;
  } cases[] = {
      {{1, 6, 6}, CV_32F, OutputLayout::automatic, "set the layout"},
      {{1, 8400, 4}, CV_32F, OutputLayout::automatic, "no class score"},
      {{1, 4, 8400}, CV_32F, OutputLayout::automatic, "no class score"},
      {{1, 3, 85}, CV_32F, OutputLayout::automatic, "no class score"},  // read as columns
      {{2, 84, 8400}, CV_32F, OutputLayout::automatic, "[2, 84, 8400]"},
      {{1, 1, 84, 8400}, CV_32F, OutputLayout::automatic, "[1, 1, 84, 8400]"},
      {{1, 84, 8400}, CV_8U, OutputLayout::automatic, "CV_8UC1"},
  };
  for (const auto& c : cases) {
    const cv::Mat out(static_cast<int>(c.shape.size()), c.shape.data(), c.type, cv::Scalar(0));
    try {
      // Reaching the next line means the shape was accepted, which is a failure that names the
      // expected refusal.
      halvern::read_candidates(out, c.layout);
      ADD_FAILURE() << "accepted: " << c.said;
    } catch (const std::runtime_error& e) {
      // Only `std::runtime_error` is caught. Another exception type escapes the loop and fails the
      // whole test.
      EXPECT_NE(std::string(e.what()).find(c.said), std::string::npos) << e.what();
    }
  }
}

// ---- Decoding ------------------------------------------------------------------------------

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();

// A 640 x 480 frame in a 320 x 320 input: half scale, 40 rows of padding above.
const cv::Size kFrame(640, 480);
const halvern::Letterbox kLetterbox = halvern::fit_letterbox(kFrame, {320, 320});

// `kept_with_class_0_only` applies when only class 0 is requested, and `kept_with_all` applies
// when the class list is empty. The remaining fields are checked only when the case is kept.
struct DecodeCase {
  const char* what;
  Candidate candidate;
  bool kept_with_class_0_only, kept_with_all;
  int class_id;
  float score;
  cv::Rect2f box;  // frame pixels
};

const DecodeCase kDecodeCases[] = {
    {"plain", {100, 140, 40, 60, 0.9f, 0.8f, 0.1f}, true, true, 0, 0.72f, {160, 140, 80, 120}},
    {"objectness x class below the threshold", {100, 140, 40, 60, 0.9f, 0.2f, 0.1f}, false, false, 0, 0, {}},
    {"best class is 1, though class 0 passes",
     {100, 140, 40, 60, 1.f, 0.3f, 0.9f},
     false,
     true,
     1,
     0.9f,
     {160, 140, 80, 120}},
    {"reaching into the padding: clipped",
     {10, 30, 20, 40, 1.f, 1.f, 0.f},
     true,
     true,
     0,
     1.f,
     {0, 0, 40, 20}},
    {"past the right edge: clipped",
     {315, 160, 20, 20, 1.f, 1.f, 0.f},
     true,
     true,
     0,
     1.f,
     {610, 220, 30, 40}},
    {"wholly in the padding: dropped", {160, 20, 20, 20, 1.f, 1.f, 0.f}, false, false, 0, 0, {}},
    {"not a number: dropped", {kNan, 140, 40, 60, 1.f, 1.f, 0.f}, false, false, 0, 0, {}},
    {"infinite size: dropped",
     {100, 140, std::numeric_limits<float>::infinity(), 60, 1.f, 1.f, 0.f},
     false,
     false,
     0,
     0,
     {}},
    {"score not a number: dropped", {100, 140, 40, 60, 1.f, kNan, kNan}, false, false, 0, 0, {}},
};

// Every case runs under both layouts and both class lists, which gives four decodes per case, all
// with a score threshold of 0.25.
TEST(DecodeCandidates, GivesFrameBoxesOfTheKeptClassesInBothLayouts) {
  for (const OutputLayout layout : {OutputLayout::box_rows, OutputLayout::box_columns}) {
    for (const bool all_classes : {false, true}) {
      for (const DecodeCase& c : kDecodeCases) {
        SCOPED_TRACE(testing::Message()
                     << c.what << (layout == OutputLayout::box_rows ? ", rows" : ", columns")
                     << (all_classes ? ", all classes" : ", class 0"));
        const cv::Mat out = model_output({c.candidate}, layout);
        const auto found =
            halvern::decode_candidates(halvern::read_candidates(out, layout), kLetterbox, kFrame,
                                       all_classes ? std::vector<int>{} : std::vector<int>{0}, 0.25f);
        const bool kept = all_classes ? c.kept_with_all : c.kept_with_class_0_only;
        // `ASSERT` ends the test here, so `found[0]` is never read from an empty result.
        ASSERT_EQ(found.size(), kept ? 1u : 0u);
        if (!kept) continue;
        EXPECT_EQ(found[0].class_id, c.class_id);
        EXPECT_NEAR(found[0].score, c.score, 1e-6);
        expect_rect(found[0].box, c.box, 1e-3f);
      }
    }
  }
}

// The first two candidates score 0.1 x 1 = 0.1, under 0.25. Only the last scores 0.5 (class 1).
// Its input box 195..205 maps to x 390..410 and y (195-40)*2 = 310..330, so a wrong stride between
// boxes would read other values and miss it.
TEST(DecodeCandidates, ReadsEveryBoxOfATable) {
  // The stride between boxes: the last box of a table of several is read right in both layouts.
  const std::vector<Candidate> candidates = {
      {100, 140, 40, 60, 0.1f, 1, 0}, {50, 100, 20, 20, 0.1f, 1, 0}, {200, 200, 10, 10, 0.5f, 0, 1}};
  for (const OutputLayout layout : {OutputLayout::box_rows, OutputLayout::box_columns}) {
    const auto found = halvern::decode_candidates(
        halvern::read_candidates(model_output(candidates, layout), layout), kLetterbox, kFrame, {}, 0.25f);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].class_id, 1);
    expect_rect(found[0].box, {390, 310, 20, 20}, 1e-3f);
  }
}

// ---- Suppression ---------------------------------------------------------------------------

TEST(SuppressOverlaps, DropsTheWorseOfOverlappingBoxesOfOneClassOnly) {
  const cv::Rect2f a(0, 0, 100, 100);
  const cv::Rect2f half_over(0, 50, 100, 100);    // IoU with a: 50 / 150 = 1/3
  // The intersection is 100 x 90 = 9000 and the union is 11000, so the IoU is about 0.82, over
  // 0.45.
  const cv::Rect2f mostly_over(0, 10, 100, 100);  // 90 / 110
  const struct {
    const char* what;
    std::vector<Detection> candidates;
    float iou;
    // Results are ordered by score, best first, across all classes. Two classes on the same box
    // are both kept.
    std::vector<int> kept;  // indices into candidates, in the order returned
  } cases[] = {
      {"one class, mostly over", {{a, 0.9f, 0}, {mostly_over, 0.8f, 0}}, 0.45f, {0}},
      {"the better comes second", {{a, 0.7f, 0}, {mostly_over, 0.8f, 0}}, 0.45f, {1}},
      {"two classes, mostly over", {{a, 0.9f, 0}, {mostly_over, 0.8f, 1}}, 0.45f, {0, 1}},
      {"same box, two classes", {{a, 0.6f, 3}, {a, 0.8f, 0}}, 0.45f, {1, 0}},
      {"overlap under the bound", {{a, 0.9f, 0}, {half_over, 0.8f, 0}}, 0.45f, {0, 1}},
      {"overlap over a lower bound", {{a, 0.9f, 0}, {half_over, 0.8f, 0}}, 0.3f, {0}},
      {"apart: best first", {{a, 0.5f, 0}, {{300, 300, 10, 10}, 0.8f, 0}}, 0.45f, {1, 0}},
      {"none", {}, 0.45f, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto kept = halvern::suppress_overlaps(c.candidates, c.iou);
    ASSERT_EQ(kept.size(), c.kept.size());
    for (size_t i = 0; i < kept.size(); ++i) {
      const Detection& expected = c.candidates[static_cast<size_t>(c.kept[i])];
      EXPECT_EQ(kept[i].box, expected.box);
      EXPECT_EQ(kept[i].score, expected.score);
      EXPECT_EQ(kept[i].class_id, expected.class_id);
    }
  }
}

// ---- The ONNX input scan -------------------------------------------------------------------

// Protocol-buffer fields, enough to write the messages the scan reads.
std::string varint(std::uint64_t v) {
  std::string out;
  // Seven bits are written per byte, lowest first, with 0x80 marking that more bytes follow. For
  // example, 300 becomes 0xAC 0x02.
  for (; v >= 0x80; v >>= 7) out += static_cast<char>((v & 0x7f) | 0x80);
  return out + static_cast<char>(v);
}
std::string field(int number, const std::string& message) {
  // The key is the field number shifted left by three with wire type 2 (length-delimited),
  // followed by the byte count. For example, field(1, "h") becomes 0x0A 0x01 'h'.
  return varint(static_cast<std::uint64_t>(number) << 3 | 2) + varint(message.size()) + message;
}
std::string int_field(int number, std::int64_t v) {
  // Wire type 0 stores the value itself as a varint. A negative value becomes its 64-bit two's
  // complement and so takes ten bytes.
  return varint(static_cast<std::uint64_t>(number) << 3) + varint(static_cast<std::uint64_t>(v));
}

// A tensor's type and shape (ValueInfoProto): dims > 0 fixed, 0 named ("h"), -1 stated with
// neither.
std::string value_info(const std::string& name, const std::vector<std::int64_t>& dims) {
  std::string shape;
  for (const std::int64_t d : dims)
    shape += field(1, d > 0 ? int_field(1, d) : d == 0 ? field(2, "h") : std::string());
  // The name is field 1 and the type is field 2. The type holds tensor_type, which holds element
  // type 1 (float) and the shape.
  return field(1, name) + field(2, field(1, int_field(1, 1) + field(2, shape)));
}
std::string graph_input(const std::string& name, const std::vector<std::int64_t>& dims) {
  // Field 11 of GraphProto is its input list.
  return field(11, value_info(name, dims));
}
// An initializer (TensorProto) of float (type 1) or int64 (type 7) values.
template <typename T>
std::string initializer(const std::string& name, const std::vector<std::int64_t>& dims,
                        const std::vector<T>& values) {
  std::string tensor;
  for (const std::int64_t d : dims) tensor += int_field(1, d);
  tensor += int_field(2, std::is_same_v<T, float> ? 1 : 7) + field(8, name);
  // The dims, data type and name come first. The values are then copied byte for byte, as they sit
  // in memory, into raw_data (field 9), and the whole tensor becomes a graph initializer (field
  // 5).
  return field(5, tensor + field(9, std::string(reinterpret_cast<const char*>(values.data()),
                                                values.size() * sizeof(T))));
}
// This is a small float tensor, used where only the initializer's name matters.
std::string initializer(const std::string& name) { return initializer<float>(name, {4}, {1, 2, 3, 4}); }
std::string node(const std::string& op, const std::vector<std::string>& inputs, const std::string& output,
                 const std::string& attributes = {}) {
  std::string text;
  for (const std::string& input : inputs) text += field(1, input);
  // The inputs go in field 1, the output in field 2 and the op type in field 4. Attributes are
  // appended already encoded, and the node is wrapped as a graph node (field 1).
  return field(1, text + field(2, output) + field(4, op) + attributes);
}
// A model (ir_version 7, opset 12) of this graph.
std::string model(const std::string& graph) {
  // The opset entry carries only its version, with no domain field.
  return int_field(1, 7) + field(7, graph) + field(8, int_field(2, 12));
}
std::vector<unsigned char> bytes(const std::string& text) { return {text.begin(), text.end()}; }

// Named and unstated dimensions both come back as -1. An input that shares an initializer's name
// is passed over, so the image input is the one read.
TEST(OnnxInputDims, ReadsTheImageInputsDimensions) {
  const struct {
    const char* what;
    std::string graph;
    std::vector<std::int64_t> dims;
  } cases[] = {
      {"fixed", graph_input("images", {1, 3, 640, 480}), {1, 3, 640, 480}},
      {"named and unstated dims", graph_input("images", {0, 3, -1, 640}), {-1, 3, -1, 640}},
      {"initializers listed as inputs come first",
       initializer("w") + graph_input("w", {8}) + graph_input("images", {1, 3, 320, 320}),
       {1, 3, 320, 320}},
      {"no input", initializer("w"), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(halvern::onnx_input_dims(bytes(model(c.graph))), c.dims);
  }
  // This input has an element type but no shape, which gives no dims rather than an
  // empty-but-valid list.
  const std::string no_shape = field(11, field(1, "images") + field(2, field(1, int_field(1, 1))));
  EXPECT_TRUE(halvern::onnx_input_dims(bytes(model(no_shape))).empty());
}

// The final four bytes are the opset field after the graph. Stopping before them makes every cut
// truncate the graph itself.
TEST(OnnxInputDims, CutOrGarbledBytesSayNothing) {
  const std::vector<unsigned char> whole = bytes(model(graph_input("images", {1, 3, 640, 480})));
  // Every cut of the file ends inside the graph: nothing is read from it.
  for (size_t n = 0; n + 4 < whole.size(); ++n)
    EXPECT_TRUE(halvern::onnx_input_dims({whole.begin(), whole.begin() + static_cast<long>(n)}).empty())
        << n << " bytes";
  // 0x3a is the key `field` writes for the graph (7 << 3 | 2), and 0x3b is the same field number
  // with wire type 3. The last entry is bytes that form no model at all.
  const std::vector<std::vector<unsigned char>> garbled = {
      {0x3a, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01},        // a length past the end
      {0x3a, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80},  // an endless varint
      {0x3b, 0x00},                                                              // a group
      {'p', 'k', 0x03, 0x04, 0x00},
  };
  for (const auto& bytes : garbled) EXPECT_TRUE(halvern::onnx_input_dims(bytes).empty());
}

// ---- Refusals ------------------------------------------------------------------------------

class TempDir {
 public:
  // The process id in the name keeps test processes that run at the same time apart.
  // `create_directories` does not fail if the directory is already there.
  TempDir()
      : path_(std::filesystem::temp_directory_path() / ("halvern-detector-" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(path_);
  }
  // The destructor removes the directory and everything written into it, including on a failed
  // assertion.
  ~TempDir() { std::filesystem::remove_all(path_); }
  std::string file(const std::string& name, const std::string& content) const {
    const std::string path = (path_ / name).string();
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the path is returned.
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  std::string path() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

// The message of the exception `make` throws, of type Error.
template <typename Error, typename Make>
std::string refusal(Make make) {
  try {
    // Only `Error` is caught. Any other exception type leaves this function and fails the test
    // outright.
    make();
  } catch (const Error& e) {
    return e.what();
  }
  // The empty string returned here also fails the caller's message checks, so the case is reported
  // twice.
  ADD_FAILURE() << "not refused";
  return {};
}

// Each case breaks one valid setting, and the message must quote the bad value or name the
// setting.
TEST(Detector, RefusesSettingsOutOfRange) {
  const struct {
    const char* what;
    void (*change)(DetectorSettings&);
    const char* said;
  } cases[] = {
      {"no model", [](DetectorSettings& s) { s.model_path.clear(); }, "no model path"},
      {"one side of the size",
       [](DetectorSettings& s) {
         s.input_size = {640, 0};
       },
       "640x0"},
      {"negative size",
       [](DetectorSettings& s) {
         s.input_size = {-640, -640};
       },
       "-640x-640"},
      {"negative class",
       [](DetectorSettings& s) {
         s.classes = {0, -1};
       },
       "class -1"},
      {"score 0", [](DetectorSettings& s) { s.score_threshold = 0; }, "score threshold"},
      {"score above 1", [](DetectorSettings& s) { s.score_threshold = 1e9f; }, "score threshold"},
      {"score not a number", [](DetectorSettings& s) { s.score_threshold = kNan; }, "score threshold"},
      {"overlap above 1", [](DetectorSettings& s) { s.nms_iou = 1.5f; }, "NMS overlap"},
      {"overlap not a number", [](DetectorSettings& s) { s.nms_iou = kNan; }, "NMS overlap"},
  };
  for (const auto& c : cases) {
    DetectorSettings settings;
    settings.model_path = "/nonexistent/model.onnx";  // the settings are checked before the file
    c.change(settings);
    // The braces build a temporary whose construction alone is what must throw.
    const std::string message = refusal<std::invalid_argument>([&] { Detector{settings}; });
    EXPECT_NE(message.find(c.said), std::string::npos) << c.what << ": " << message;
  }
}

// A missing path, a folder, a file that is not a model, and a model that loads but has no runnable
// graph each get a different message.
TEST(Detector, ModelsThatCannotBeLoadedAreNamedWithTheRemedy) {
  const TempDir dir;
  const struct {
    const char* what;
    std::string path;
    std::vector<const char*> said;
  } cases[] = {
      {"missing", dir.path() + "/missing.onnx", {"no such file"}},
      {"a folder", dir.path(), {"not a file"}},
      {"not a model",
       dir.file("text.onnx", "not a model at all"),
       {"could not be loaded by OpenCV", "opset 12", "another export", "newer OpenCV"}},
      {"a graph that does not run",
       dir.file("empty.onnx", model(graph_input("images", {1, 3, 64, 64}))),
       {"could not be", "opset 12"}},
  };
  for (const auto& c : cases) {
    DetectorSettings settings;
    settings.model_path = c.path;
    const std::string message = refusal<std::runtime_error>([&] { Detector{settings}; });
    SCOPED_TRACE(c.what + std::string(": ") + message);
    // `rfind` from position 0 matches only at the start, so this checks that the message begins
    // with the model's quoted path.
    EXPECT_EQ(message.rfind("detector model '" + c.path + "'", 0), 0u);  // named first
    for (const char* words : c.said) EXPECT_NE(message.find(words), std::string::npos) << words;
  }
}

// A model whose output is `output` whatever the image: a zero-weight 1 x 1 convolution of the
// pooled image, its bias the values, reshaped.
std::string constant_model(const cv::Mat& output, std::int64_t input_side) {
  // The output is read as one run of floats, which relies on a continuous CV_32F matrix.
  const std::vector<float> values(output.ptr<float>(), output.ptr<float>() + output.total());
  const std::vector<std::int64_t> shape(output.size.p, output.size.p + output.dims);
  const auto n = static_cast<std::int64_t>(values.size());
  // The attribute is named kernel_shape, with ints 1 and 1 in field 8 and attribute type 7 (a list
  // of ints) in field 20.
  const std::string kernel_1x1 =
      field(5, field(1, "kernel_shape") + int_field(8, 1) + int_field(8, 1) + int_field(20, 7));
  // The image is pooled to [1, 3, 1, 1]. The zero weights make the convolution's n outputs equal
  // their bias, which holds the wanted values. Reshape then gives the model output's shape, so the
  // output does not depend on the frame.
  return model(
      node("GlobalAveragePool", {"images"}, "pooled") +
      node("Conv", {"pooled", "w", "b"}, "flat", kernel_1x1) + node("Reshape", {"flat", "shape"}, "output") +
      initializer<float>("w", {n, 3, 1, 1}, std::vector<float>(values.size() * 3, 0.f)) +
      initializer<float>("b", {n}, values) +
      initializer<std::int64_t>("shape", {static_cast<std::int64_t>(shape.size())}, shape) +
      graph_input("images", {1, 3, input_side, input_side}) + field(12, value_info("output", shape)));
}

// The second candidate scores 0.9 x 0.7 = 0.63 and lies about two pixels off the first, so
// suppression removes it. The third is class 0 at 0.6.
TEST(Detector, FindsTheModelsBoxesInFramesOfEveryShape) {
  const TempDir dir;
  // A box, a worse one over it, and one apart; then empty boxes, many as in real models.
  std::vector<Candidate> candidates = {{100, 140, 40, 60, 0.9f, 0.8f, 0.1f},
                                       {102, 141, 40, 60, 0.9f, 0.7f, 0.1f},
                                       {250, 200, 30, 30, 1, 0.6f, 0.3f}};
  // The padding candidates are value-initialised to all zeros, so they score zero and are never
  // kept.
  candidates.resize(100);
  // The third box, 235..265 by 185..215 in the input, maps to x 470..530 and y (185-40)*2 =
  // 290..350.
  const std::vector<cv::Rect2f> landscape_boxes = {{160, 140, 80, 120}, {470, 290, 60, 60}};
  const struct {
    const char* what;
    cv::Mat frame;
    std::vector<cv::Rect2f> boxes;
  } frames[] = {
      {"landscape", cv::Mat(480, 640, CV_8UC3, cv::Scalar::all(0)), landscape_boxes},
      {"portrait: padded left and right",
       cv::Mat(640, 480, CV_8UC3, cv::Scalar::all(0)),
       {{80, 220, 80, 120}, {390, 370, 60, 60}}},
      {"grey", cv::Mat(480, 640, CV_8UC1, cv::Scalar(0)), landscape_boxes},
      {"BGRA", cv::Mat(480, 640, CV_8UC4, cv::Scalar::all(0)), landscape_boxes},
  };
  for (const OutputLayout layout : {OutputLayout::box_rows, OutputLayout::box_columns}) {
    DetectorSettings settings;
    settings.model_path = dir.file("model.onnx", constant_model(model_output(candidates, layout), 320));
    Detector detector(settings);
    // The input size comes from the model's fixed 320 x 320 image input. The class count comes
    // from its output: 7 - 5 or 6 - 4, which is 2 either way.
    EXPECT_EQ(detector.input_size(), cv::Size(320, 320));
    EXPECT_EQ(detector.class_count(), 2);
    for (const auto& f : frames) {
      SCOPED_TRACE(f.what);
      const std::vector<Detection> found = detector.detect(f.frame);
      ASSERT_EQ(found.size(), 2u);
      for (size_t i = 0; i < 2; ++i) {
        // A one-pixel tolerance allows for the resize in the real detection path.
        expect_rect(found[i].box, f.boxes[i], 1.f);
        EXPECT_EQ(found[i].class_id, 0);
      }
      EXPECT_NEAR(found[0].score, 0.72f, 1e-5);
      EXPECT_NEAR(found[1].score, 0.6f, 1e-5);
    }
    // Empty, float and two-channel frames are refused. Grey, three-channel and four-channel 8-bit
    // frames are accepted above.
    for (const cv::Mat& refused : {cv::Mat(), cv::Mat(48, 64, CV_32FC3), cv::Mat(48, 64, CV_8UC2)})
      EXPECT_THROW(detector.detect(refused), std::invalid_argument);
  }
}

}  // namespace
