// Frame sources: OpenCV's capture (FFmpeg) for videos and URLs, our own listing for images.
#include "Halvern/frame_source.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <locale>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <utility>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

namespace fs = std::filesystem;

namespace halvern {

namespace {

// Lowercases byte by byte through unsigned char, so bytes above 127 never reach tolower as
// negative values; used for suffixes, INI keys and section names, and fourcc codes.
std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Strips spaces, tabs, CR and LF at both ends, and gives "" for an all-blank line; for example "
// a b\r" becomes "a b".
std::string trim(const std::string& text) {
  const char* space = " \t\r\n";
  const size_t begin = text.find_first_not_of(space);
  if (begin == std::string::npos) return "";
  return text.substr(begin, text.find_last_not_of(space) - begin + 1);
}

// True only for a non-empty run of ASCII '0'..'9', so "" and "-1" are rejected.
bool all_digits(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Every message starts with the quoted location, and `what` brings its own leading space or colon:
// fail("x", ": no such file") gives "video 'x': no such file".
[[noreturn]] void fail(const std::string& location, const std::string& what) {
  throw std::runtime_error("video '" + location + "'" + what);
}

// Frames go to the tracker as 8-bit BGR whatever the source decodes to (grey cameras, BGRA).
void to_bgr8(cv::Mat& frame) {
  // Frames that are already 8-bit BGR return untouched, with no copy.
  if (frame.type() == CV_8UC3) return;
  // A cv::Mat copy shares the pixels; each conversion below writes a new buffer, so the source
  // data is never overwritten.
  cv::Mat converted = frame;
  if (converted.depth() != CV_8U) {
    // 16-bit values are divided by 257, so 65535 maps to 255 and 257 to 1; other depths convert
    // unscaled and saturate to 0..255.
    const double scale = converted.depth() == CV_16U ? 1.0 / 257 : 1.0;
    converted.convertTo(converted, CV_8U, scale);
  }
  // Grey gets three equal channels and BGRA drops its alpha; other channel counts pass through
  // unchanged.
  if (converted.channels() == 1) cv::cvtColor(converted, converted, cv::COLOR_GRAY2BGR);
  if (converted.channels() == 4) cv::cvtColor(converted, converted, cv::COLOR_BGRA2BGR);
  frame = converted;
}

// "frame9.png" before "frame10.png": runs of digits compare as numbers, the rest as text.
bool natural_less(const std::string& a, const std::string& b) {
  // Separate indexes are needed because digit runs of different length ("007" against "7") advance
  // a and b by different amounts.
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const bool digit_a = std::isdigit(static_cast<unsigned char>(a[i])) != 0;
    const bool digit_b = std::isdigit(static_cast<unsigned char>(b[j])) != 0;
    // Unless both sides are at a digit, one character is compared by its char value.
    if (!digit_a || !digit_b) {
      if (a[i] != b[j]) return a[i] < b[j];
      ++i, ++j;
      continue;
    }
    size_t end_a = i, end_b = j;
    while (end_a < a.size() && std::isdigit(static_cast<unsigned char>(a[end_a]))) ++end_a;
    while (end_b < b.size() && std::isdigit(static_cast<unsigned char>(b[end_b]))) ++end_b;
    size_t lead_a = i, lead_b = j;  // leading zeros do not change the number
    while (lead_a + 1 < end_a && a[lead_a] == '0') ++lead_a;
    while (lead_b + 1 < end_b && b[lead_b] == '0') ++lead_b;
    const std::string number_a = a.substr(lead_a, end_a - lead_a),
                      number_b = b.substr(lead_b, end_b - lead_b);
    // Once leading zeros are gone, a longer digit string is the larger number, so "frame10" sorts
    // after "frame9" with no conversion and no overflow on long runs.
    if (number_a.size() != number_b.size()) return number_a.size() < number_b.size();
    if (number_a != number_b) return number_a < number_b;
    // Equal numbers with different zero padding are still ordered, the shorter run first ("a7"
    // before "a007"), so distinct names never compare equal.
    if (end_a - i != end_b - j) return end_a - i < end_b - j;
    i = end_a, j = end_b;
  }
  // When one side runs out, the one with less left over sorts first; identical names give false in
  // both directions.
  return a.size() - i < b.size() - j;
}

// Only the extension of the file name counts, lowercased, so "A.JPG" matches; a name without an
// extension never does.
bool is_image_name(const fs::path& path) {
  static const std::array<const char*, 7> suffixes = {".jpg", ".jpeg", ".png", ".bmp",
                                                      ".tif", ".tiff", ".webp"};
  const std::string name = path.filename().string();
  if (name.empty() || name[0] == '.') return false;  // hidden files, e.g. the "._x.jpg" of copies from macOS
  const std::string suffix = lower(path.extension().string());
  return std::find(suffixes.begin(), suffixes.end(), suffix) != suffixes.end();
}

// Lists regular files directly in the folder, with no recursion, sorts the bare names naturally
// and only then joins them to the folder; the throwing directory_iterator makes an unreadable
// folder a filesystem_error, which the FrameSource constructor catches.
std::vector<std::string> images_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    if (entry.is_regular_file() && is_image_name(entry.path()))
      names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end(), natural_less);
  std::vector<std::string> paths;
  paths.reserve(names.size());
  for (const std::string& name : names) paths.push_back((folder / name).string());
  return paths;
}

// The folder itself and the one above it ("." and ".." resolved).
std::vector<fs::path> folder_and_parent(const fs::path& folder) {
  // lexically_normal resolves "." and ".." on the text alone; a trailing separator leaves an empty
  // filename, hence the next step: "seq/img1/" yields ".../seq/img1" and ".../seq".
  fs::path path = fs::absolute(folder).lexically_normal();
  if (!path.has_filename()) path = path.parent_path();
  return {path, path.parent_path()};
}

// The [Sequence] section of a sequence's seqinfo.ini: its frameRate and image folder.
struct SequenceInfo {
  // Empty when the [Sequence] section has no frameRate key.
  std::optional<double> frame_rate;
  // Empty when no imDir key is present.
  std::string image_dir;
  // The ini file's path, used in error messages and in the fps origin.
  std::string path;
};

// Returns nullopt only when the file cannot be opened; a file with no [Sequence] section yields an
// info whose fields are empty.
std::optional<SequenceInfo> read_sequence_info(const fs::path& folder) {
  const fs::path path = folder / "seqinfo.ini";
  std::ifstream in(path);
  if (!in) return std::nullopt;
  SequenceInfo info;
  info.path = path.string();
  std::string line, section;
  while (std::getline(in, line)) {
    line = trim(line);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line.front() == '[' && line.back() == ']') {
      // Section names are lowercased, so "[SEQUENCE]" and "[Sequence]" both match.
      section = lower(trim(line.substr(1, line.size() - 2)));
      continue;
    }
    const size_t equals = line.find('=');
    if (section != "sequence" || equals == std::string::npos) continue;
    // Keys are case-insensitive; the value keeps its case because imDir names a folder.
    const std::string key = lower(trim(line.substr(0, equals))), value = trim(line.substr(equals + 1));
    if (key == "imdir") info.image_dir = value;
    // A repeated key overrides the earlier one.
    if (key != "framerate") continue;
    std::istringstream number(value);
    // The classic locale makes "25.0" parse with a decimal point whatever the global locale is.
    number.imbue(std::locale::classic());
    double rate = 0;
    // The whole value must be one finite positive number: "25fps" fails the eof check, and "0" or
    // "-1" fail the sign test; a bad value throws rather than falling back to the default.
    if (!(number >> rate) || !number.eof() || !std::isfinite(rate) || rate <= 0) {
      throw std::runtime_error("'" + info.path + "': frameRate '" + value + "' is not a positive number");
    }
    info.frame_rate = rate;
  }
  return info;
}

// A printf pattern with one integer conversion ("%06d", "%d", "%4i"); "%%" is a literal '%'.
struct NumberPattern {
  // Text before and after the conversion, with "%%" already turned into a single '%'.
  std::string prefix, suffix;
  int width = 0;
  bool zero_padded = false;

  // Yields a pattern only when exactly one conversion is present: "img/%06d.jpg" gives prefix
  // "img/", zero padding, width 6 and suffix ".jpg".
  static std::optional<NumberPattern> parse(const std::string& text) {
    NumberPattern pattern;
    bool converted = false;
    // After the conversion is read, plain text goes into the suffix instead of the prefix.
    std::string* part = &pattern.prefix;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] != '%') {
        *part += text[i];
        continue;
      }
      if (i + 1 < text.size() && text[i + 1] == '%') {
        *part += '%';
        ++i;
        continue;
      }
      if (converted) return std::nullopt;
      size_t j = i + 1;
      if (j < text.size() && text[j] == '0') {
        pattern.zero_padded = true;
        ++j;
      }
      const size_t digits = j;
      while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) ++j;
      // Width is at most two digits and must end in d, i or u, so "%ld", "%-4d" and "%123d" are
      // rejected.
      if (j - digits > 2 || j >= text.size() || (text[j] != 'd' && text[j] != 'i' && text[j] != 'u')) {
        return std::nullopt;
      }
      // "%d" keeps width 0, which means no padding.
      if (j > digits) pattern.width = std::stoi(text.substr(digits, j - digits));
      converted = true;
      part = &pattern.suffix;
      // The loop's ++i then steps past the conversion letter.
      i = j;
    }
    if (!converted) return std::nullopt;
    return pattern;
  }

  // Pads to width but never truncates: with "%06d", 42 gives "000042"; with "%4d" it gives "  42";
  // 1234567 stays as it is.
  std::string name(long index) const {
    std::string number = std::to_string(index);
    if (static_cast<int>(number.size()) < width) {
      number.insert(0, static_cast<size_t>(width) - number.size(), zero_padded ? '0' : ' ');
    }
    return prefix + number + suffix;
  }

  // The lowest index of an existing file: 0 or 1 as most sequences start, else the lowest in
  // the folder (when the number is in the file name, not in a folder name).
  std::optional<long> first_index() const {
    for (long index : {0L, 1L}) {
      if (fs::is_regular_file(name(index))) return index;
    }
    // A '/' after the number means the number names a folder, which a scan of one folder cannot
    // find.
    if (suffix.find('/') != std::string::npos) return std::nullopt;
    const fs::path folder_prefix(prefix);
    const fs::path folder = folder_prefix.has_parent_path() ? folder_prefix.parent_path() : fs::path(".");
    // The part of the prefix after its last separator: prefix "seq/img" gives folder "seq" and
    // name prefix "img".
    const std::string name_prefix = prefix.substr(prefix.size() - folder_prefix.filename().string().size());
    std::optional<long> lowest;
    std::error_code error;
    // The error_code form ends the scan quietly on an unreadable folder instead of throwing.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
      const std::string file = it->path().filename().string();
      // The name must be longer than prefix plus suffix so that at least one digit is left between
      // them.
      if (file.size() <= name_prefix.size() + suffix.size() ||
          file.compare(0, name_prefix.size(), name_prefix) != 0 ||
          file.compare(file.size() - suffix.size(), suffix.size(), suffix) != 0) {
        continue;
      }
      const std::string digits =
          file.substr(name_prefix.size(), file.size() - name_prefix.size() - suffix.size());
      // Nine digits at most keeps stol within range even where long is 32 bits.
      if (!all_digits(digits) || digits.size() > 9) continue;
      const long index = std::stol(digits);
      // Only names the pattern itself produces count: for "img%03d.jpg", "img7.jpg" and
      // "img0007.jpg" are skipped because name(7) is "img007.jpg".
      if (fs::path(name(index)).filename() == file && (!lowest || index < *lowest)) lowest = index;
    }
    return lowest;
  }
};

// The location as a URL ("rtsp://host/..."): a scheme of letters, digits, '+', '-' and '.'.
bool is_url(const std::string& location) {
  // `colon` is the index of ':'; a location that starts with "://" has no scheme.
  const size_t colon = location.find("://");
  if (colon == std::string::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(location[0]))) {
    return false;
  }
  return std::all_of(location.begin(), location.begin() + static_cast<std::ptrdiff_t>(colon), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
  });
}

}  // namespace

// One kind of location. Frames are counted from 0 here; FrameSource numbers them.
class FrameSource::Reader {
 public:
  virtual ~Reader() = default;
  virtual bool read(cv::Mat& frame) = 0;
  // Passes over `count` frames, decoding as little as the source allows; false at the end.
  virtual bool skip(int count) = 0;
  virtual double fps() const = 0;
  // -1 when the count is unknown.
  virtual int claimed_frames() const = 0;
  // True for sources that give no frame count and cannot be listed ahead.
  virtual bool live() const = 0;
  virtual std::string describe_kind() const = 0;
  // Where the frame rate comes from, when not from the video itself: "", or " (...)".
  virtual std::string fps_origin() const = 0;
};

namespace {

// A video file, a stream URL or a camera, through OpenCV's capture.
class CaptureReader : public FrameSource::Reader {
 public:
  enum class Kind { file, stream, camera };

  CaptureReader(const std::string& location, Kind kind) : kind_(kind) {
    if (kind == Kind::camera) {
      // The camera path is only taken for one to five digits, so stoi cannot overflow.
      capture_.open(std::stoi(location));
    } else {
      // FFmpeg only: other backends would try (and log about) files that are no video.
      capture_.open(location == "-" ? "pipe:0" : location, cv::CAP_FFMPEG);
    }
    if (!capture_.isOpened()) {
      if (kind == Kind::file)
        fail(location, " cannot be read (not a video, or a codec OpenCV does not have)");
      fail(location, kind == Kind::stream ? " cannot be opened (stream)" : " cannot be opened (camera)");
    }
    // Only files are checked; streams and cameras skip the fourcc test.
    if (kind == Kind::file && is_text()) {
      fail(location,
           " has no video stream (it is text, which FFmpeg would draw as pictures of its characters)");
    }
    // OpenCV returns 0 for an unknown rate; any non-finite or non-positive value keeps DEFAULT_FPS
    // and marks it " (default)".
    const double rate = capture_.get(cv::CAP_PROP_FPS);
    fps_known_ = std::isfinite(rate) && rate > 0;
    if (fps_known_) fps_ = rate;
    const double count = capture_.get(cv::CAP_PROP_FRAME_COUNT);
    // The container's count is trusted only for files and only when it fits in an int; otherwise
    // claimed_ stays -1.
    if (kind == Kind::file && count >= 1 && count < INT_MAX) claimed_ = static_cast<int>(count);
  }

  bool read(cv::Mat& frame) override {
    // An empty frame is treated as the end, just like a failed read.
    if (!capture_.read(frame) || frame.empty()) return false;
    to_bgr8(frame);
    return true;
  }

  // grab() demuxes and decodes but skips the colour conversion; seeking is not exact for every
  // codec, so frames are passed one by one.
  bool skip(int count) override {
    for (int i = 0; i < count; ++i) {
      // The first failed grab ends the skip, which the FrameSource constructor reports as the
      // source ending before the first frame it asked for.
      if (!capture_.grab()) return false;
    }
    return true;
  }

  double fps() const override { return fps_; }
  int claimed_frames() const override { return claimed_; }
  bool live() const override { return kind_ != Kind::file; }
  std::string describe_kind() const override {
    return kind_ == Kind::file ? "video" : kind_ == Kind::stream ? "stream" : "camera";
  }
  std::string fps_origin() const override { return fps_known_ ? "" : " (default)"; }

 private:
  // FFmpeg takes text files (by their extension, or a text-art header) for a stream of the text
  // drawn in characters; no camera or encoder makes these.
  bool is_text() const {
    const int code = static_cast<int>(capture_.get(cv::CAP_PROP_FOURCC));
    std::string fourcc;
    // The fourcc arrives packed low byte first; the four bytes are unpacked in that order.
    for (int shift = 0; shift < 32; shift += 8) fourcc += static_cast<char>((code >> shift) & 0xff);
    // The text is cut at the first NUL and padding is trimmed, so a three-letter code such as
    // "idf" still compares equal.
    fourcc = lower(trim(fourcc.substr(0, fourcc.find('\0'))));
    return fourcc == "ansi" || fourcc == "bint" || fourcc == "xbin" || fourcc == "idf";
  }

  cv::VideoCapture capture_;
  Kind kind_;
  double fps_ = FrameSource::DEFAULT_FPS;
  bool fps_known_ = false;
  int claimed_ = -1;
};

// Numbered images: a folder's or a pattern's. Each is decoded into a new buffer: OpenCV leaves a
// given buffer untouched, and reports nothing, when a file is no image.
class ImageListReader : public FrameSource::Reader {
 public:
  ImageListReader(std::string location, std::vector<std::string> paths, const fs::path& folder,
                  std::string kind)
      : location_(std::move(location)), paths_(std::move(paths)), kind_(std::move(kind)) {
    // The image folder is searched first, then its parent, and the first seqinfo.ini with a
    // frameRate wins: images in seq/img1 try seq/img1/seqinfo.ini, then seq/seqinfo.ini.
    for (const fs::path& candidate : folder_and_parent(folder)) {
      const std::optional<SequenceInfo> info = read_sequence_info(candidate);
      if (info && info->frame_rate) {
        fps_ = *info->frame_rate;
        fps_from_ = info->path;
        break;
      }
    }
  }

  bool read(cv::Mat& frame) override {
    if (next_ >= paths_.size()) return false;
    const std::string& path = paths_[next_++];
    // IMREAD_COLOR always decodes to 8-bit BGR, so to_bgr8 is not needed here.
    frame = cv::imread(path, cv::IMREAD_COLOR);
    // An unreadable image anywhere in the list throws instead of ending the sequence.
    if (frame.empty()) fail(location_, ": image '" + path + "' cannot be read");
    // The first decoded image sets the size that every later image must match.
    if (size_.empty()) size_ = frame.size();
    if (frame.size() != size_) {
      fail(location_, ": image '" + path + "' is " + std::to_string(frame.cols) + "x" +
                          std::to_string(frame.rows) + ", the images before it " +
                          std::to_string(size_.width) + "x" + std::to_string(size_.height));
    }
    return true;
  }

  bool skip(int count) override {
    // Clamps at the end of the list; with 10 images, skip(9) returns true and skip(10) returns
    // false.
    next_ = std::min(paths_.size(), next_ + static_cast<size_t>(count));
    return next_ < paths_.size();
  }

  double fps() const override { return fps_; }
  int claimed_frames() const override { return static_cast<int>(std::min<size_t>(paths_.size(), INT_MAX)); }
  bool live() const override { return false; }
  std::string describe_kind() const override { return kind_; }
  std::string fps_origin() const override {
    // Unlike CaptureReader, the origin is always shown: either the ini path or "default".
    return " (" + (fps_from_.empty() ? "default" : "from " + fps_from_) + ")";
  }

 private:
  std::string location_;
  std::vector<std::string> paths_;
  std::string kind_;
  double fps_ = FrameSource::DEFAULT_FPS;
  std::string fps_from_;
  // Index into paths_ of the next image to decode.
  size_t next_ = 0;
  cv::Size size_;
};

std::unique_ptr<FrameSource::Reader> open_folder(const std::string& location) {
  fs::path folder = location;
  // Images directly inside the folder take priority; the sequence layout is tried only when there
  // are none.
  std::vector<std::string> paths = images_in(folder);
  if (paths.empty()) {
    // A sequence folder: its images are in img1/, or the folder its seqinfo.ini names.
    const std::optional<SequenceInfo> info = read_sequence_info(folder);
    const fs::path images = folder / (info && !info->image_dir.empty() ? info->image_dir : "img1");
    if (fs::is_directory(images)) {
      paths = images_in(images);
      // The image folder becomes the fps search start, so its parent, the sequence folder, gets
      // searched as well.
      folder = images;
    }
  }
  if (paths.empty()) {
    fail(location,
         ": a folder without images (.jpg, .jpeg, .png, .bmp, .tif, .tiff or .webp; here or in img1/)");
  }
  return std::make_unique<ImageListReader>(location, std::move(paths), folder, "folder of images");
}

std::unique_ptr<FrameSource::Reader> open_pattern(const std::string& location, const NumberPattern& pattern) {
  const std::optional<long> first = pattern.first_index();
  if (!first) fail(location, ": no such file or folder, and no file matches it as a numbered pattern");
  std::vector<std::string> paths;
  // Consecutive indexes are collected up to the first missing file, so with files 1, 2, 3 and 5
  // only three images are read.
  for (long index = *first; index < INT_MAX; ++index) {
    std::string path = pattern.name(index);
    if (!fs::is_regular_file(path)) break;
    paths.push_back(std::move(path));
  }
  // Without a folder in the pattern, the fps search starts at ".".
  const fs::path folder = fs::path(paths.front()).parent_path();
  return std::make_unique<ImageListReader>(location, std::move(paths),
                                           folder.empty() ? fs::path(".") : folder,
                                           "numbered images from index " + std::to_string(*first));
}

// The order matters: URL or stdin, then camera, folder, existing file and pattern last, so an
// existing file whose name contains "%d" is opened as a video.
std::unique_ptr<FrameSource::Reader> open_location(const std::string& location) {
  // Standard input is a stream too: it cannot be read ahead.
  if (is_url(location) || location == "-") {
    return std::make_unique<CaptureReader>(location, CaptureReader::Kind::stream);
  }
  if (location.empty()) fail(location, ": no such file or folder");
  // A bare number is a camera, unless a file or folder has that name.
  if (all_digits(location) && location.size() < 6 && !fs::exists(location)) {
    return std::make_unique<CaptureReader>(location, CaptureReader::Kind::camera);
  }
  if (fs::is_directory(location)) return open_folder(location);
  if (fs::exists(location)) {
    // Existing entries that are not regular files, such as devices or pipes, are rejected here.
    if (!fs::is_regular_file(location))
      fail(location, " cannot be read (not a video, or a codec OpenCV does not have)");
    return std::make_unique<CaptureReader>(location, CaptureReader::Kind::file);
  }
  if (const std::optional<NumberPattern> pattern = NumberPattern::parse(location)) {
    return open_pattern(location, *pattern);
  }
  fail(location, ": no such file or folder");
}

}  // namespace

// Validates the settings, opens the reader and skips to first_frame, then decodes that frame
// immediately so that size() and the errors are known up front; the frame waits in first_ for the
// first read().
FrameSource::FrameSource(const SourceSettings& settings) : settings_(settings) {
  if (settings.first_frame < 1) {
    throw std::invalid_argument("first frame " + std::to_string(settings.first_frame) +
                                ": frames are numbered from 1");
  }
  if (settings.max_frames < 0) {
    throw std::invalid_argument("max frames " + std::to_string(settings.max_frames) +
                                ": must be 0 (all) or more");
  }
  try {
    reader_ = open_location(settings.location);
  } catch (const fs::filesystem_error& e) {
    // Errors from listing folders become the same "video '...'" message as every other failure.
    fail(settings.location, ": " + std::string(e.code().message()));
  }
  const std::string& location = settings.location;
  // first_frame 5 passes over 4 frames.
  const bool skipped = reader_->skip(settings.first_frame - 1);
  if (!skipped || !reader_->read(first_)) {
    // Failing at frame 1 means the source gives nothing at all, so the message describes the
    // source rather than its length.
    if (settings.first_frame == 1) {
      if (reader_->live()) fail(location, " gives no frame (" + reader_->describe_kind() + ")");
      fail(location, " cannot be read (not a video, or a codec OpenCV does not have)");
    }
    fail(location,
         " ends before frame " + std::to_string(settings.first_frame) + ", the first frame asked for");
  }
  size_ = first_.size();
}

FrameSource::~FrameSource() = default;
FrameSource::FrameSource(FrameSource&&) noexcept = default;
FrameSource& FrameSource::operator=(FrameSource&&) noexcept = default;

bool FrameSource::read(cv::Mat& frame) {
  if (exhausted_) return false;
  // max_frames counts frames handed out, and 0 means no limit; stopped_by_limit_ lets ended_early
  // tell this stop apart from a real end.
  if (settings_.max_frames > 0 && frames_read_ >= settings_.max_frames) {
    exhausted_ = stopped_by_limit_ = true;
    return false;
  }
  if (!first_.empty()) {
    // The pre-decoded first frame is handed over, and first_ releases its reference so later calls
    // decode fresh frames.
    frame = first_;
    first_.release();
    ++frames_read_;
    return true;
  }
  // Decode into the caller's buffer only when no one else holds it (e.g. a queued frame).
  if (frame.u && frame.u->refcount > 1) frame.release();
  if (!reader_->read(frame)) {
    exhausted_ = true;
    return false;
  }
  ++frames_read_;
  return true;
}

int FrameSource::frame_number() const {
  // The 1-based source number of the last frame returned, or 0 before any: with first_frame 5 and
  // three frames read it is 7.
  return frames_read_ == 0 ? 0 : settings_.first_frame - 1 + frames_read_;
}

double FrameSource::fps() const { return reader_->fps(); }

cv::Size FrameSource::size() const { return size_; }

int FrameSource::claimed_frames() const { return reader_->claimed_frames(); }

int FrameSource::expected_frames() const {
  const int claimed = reader_->claimed_frames();
  if (claimed < 0) return -1;
  // Frames left after the skipped ones, capped by the limit: claimed 100, first_frame 5 and max 50
  // give min(96, 50) = 50.
  const int remaining = std::max(0, claimed - (settings_.first_frame - 1));
  return settings_.max_frames > 0 ? std::min(remaining, settings_.max_frames) : remaining;
}

bool FrameSource::live() const { return reader_->live(); }

bool FrameSource::ended_early() const {
  const int claimed = reader_->claimed_frames();
  // Only applies to a known-count, non-live source that ran out by itself.
  if (!exhausted_ || stopped_by_limit_ || reader_->live() || claimed < 0) return false;
  const int last = settings_.first_frame - 1 + frames_read_;
  // More than 1% missing (at least 1 frame) counts as early: claimed 1000 and last 985 leave 15 >
  // 10, so true; claimed 50 and last 48 leave 2 > 1, so also true.
  return claimed - last > std::max(1, claimed / 100);
}

std::string FrameSource::describe() const {
  std::ostringstream text;
  // The classic locale prints the fps with '.' and the counts without digit grouping.
  text.imbue(std::locale::classic());
  text << reader_->describe_kind() << " '" << settings_.location << "': " << size_.width << "x"
       << size_.height << ", " << fps() << " fps" << reader_->fps_origin() << ", ";
  if (live()) {
    text << "live";
  } else if (claimed_frames() < 0) {
    text << "frame count unknown";
  } else {
    text << claimed_frames() << " frames";
  }
  if (settings_.first_frame > 1) text << ", from frame " << settings_.first_frame;
  if (settings_.max_frames > 0) text << ", at most " << settings_.max_frames;
  return text.str();
}

}  // namespace halvern
