// The frame loop: a decoding thread fills a short queue of frames; this thread detects (or
// looks up) each frame's boxes, tracks them and draws the frame.
#include <Halvern/video_run.h>

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

#include <Halvern/annotated_video.h>

namespace halvern {

namespace {

// Frames decoded ahead of the one being tracked: enough to ride out a slow frame, few enough
// that memory stays a handful of frames.
constexpr size_t kQueuedFrames = 4;

struct DecodedFrame {
  cv::Mat pixels;
  int number = 0;
};

// The decoding thread and the frames it has decoded. Used buffers come back to it, so that
// the decoder writes into the same few buffers all along.
class Decoder {
 public:
  explicit Decoder(FrameSource& source) : source_(source), thread_([this] { run(); }) {}

  ~Decoder() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closing_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  // The next frame; none once the source has ended. The decoder's exception is rethrown.
  std::optional<DecodedFrame> next() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !ready_.empty() || finished_; });
    if (!ready_.empty()) {
      DecodedFrame frame = std::move(ready_.front());
      ready_.pop_front();
      changed_.notify_all();
      return frame;
    }
    if (failure_) std::rethrow_exception(failure_);
    return std::nullopt;
  }

  // Gives a frame's buffer back for a later frame.
  void recycle(cv::Mat&& pixels) {
    std::lock_guard<std::mutex> lock(mutex_);
    spare_.push_back(std::move(pixels));
  }

 private:
  void run() {
    try {
      for (;;) {
        cv::Mat pixels;
        {
          std::unique_lock<std::mutex> lock(mutex_);
          changed_.wait(lock, [this] { return ready_.size() < kQueuedFrames || closing_; });
          if (closing_) break;
          if (!spare_.empty()) {
            pixels = std::move(spare_.back());
            spare_.pop_back();
          }
        }
        if (!source_.read(pixels)) break;
        const int number = source_.frame_number();
        std::lock_guard<std::mutex> lock(mutex_);
        ready_.push_back({std::move(pixels), number});
        changed_.notify_all();
      }
    } catch (...) {
      std::lock_guard<std::mutex> lock(mutex_);
      failure_ = std::current_exception();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    finished_ = true;
    changed_.notify_all();
  }

  FrameSource& source_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<DecodedFrame> ready_;
  std::vector<cv::Mat> spare_;
  bool closing_ = false;
  bool finished_ = false;
  std::exception_ptr failure_;
  std::thread thread_;  // last: it starts once everything it uses exists
};

const std::vector<DetectedBox> kNoBoxes;

// The boxes of a frame: the detector's, kept in `result`, or the table's.
const std::vector<DetectedBox>& boxes_of(const DecodedFrame& frame, const RunOptions& options,
                                         std::vector<DetectedBox>& detected, RunResult& result) {
  if (options.detector == nullptr)
    return options.detections ? options.detections->at(frame.number) : kNoBoxes;
  detected.clear();
  for (const Detection& d : options.detector->detect(frame.pixels)) {
    DetectedBox box{cv::Rect2d(d.box), d.score, d.class_id};
    detected.push_back(box);
    result.detected.push_back({frame.number, box});
  }
  return detected;
}

void keep_rows(int frame, const std::vector<ObjectReport>& reports, RunResult& result) {
  for (const ObjectReport& r : reports) {
    if (r.detection >= 0) result.rows.push_back({frame, r.key, r.box, r.score, r.class_id});
    if (r.confirmed()) result.ids.emplace(r.key, r.id);
  }
}

// The confirmed objects as the annotated video shows them.
void drawn_boxes(const std::vector<ObjectReport>& reports, std::vector<DrawnBox>& drawn) {
  drawn.clear();
  for (const ObjectReport& r : reports)
    if (r.confirmed()) drawn.push_back({r.box, r.id, r.status});
}

}  // namespace

const std::vector<DetectedBox>& DetectionTable::at(int frame) const {
  const auto found = frames_.find(frame);
  return found == frames_.end() ? kNoBoxes : found->second;
}

RunResult run_video(FrameSource& source, const RunOptions& options) {
  ObjectTracker tracker(options.tracker);
  std::optional<AnnotatedVideoWriter> writer;
  // The detection tracker draws its confirmed objects: matched in this frame, or missed and
  // shown where they are predicted.
  if (!options.annotated_path.empty())
    writer.emplace(options.annotated_path, source.fps(), source.size(),
                   KeyLabels{"tracked", "missed", "lost"});

  RunResult result;
  std::vector<DetectedBox> detected;
  std::vector<DrawnBox> drawn;
  {
    Decoder decoder(source);
    while (std::optional<DecodedFrame> frame = decoder.next()) {
      const std::vector<ObjectReport>& reports =
          tracker.update(frame->pixels, boxes_of(*frame, options, detected, result));
      keep_rows(frame->number, reports, result);
      result.camera.push_back(tracker.camera_motion());
      if (writer) {
        drawn_boxes(reports, drawn);
        writer->write(frame->pixels, frame->number, drawn);
      }
      result.frames += 1;
      result.last_frame = frame->number;
      decoder.recycle(std::move(frame->pixels));
      if (options.keep_going && !options.keep_going(result.frames)) {
        result.stopped = true;
        break;
      }
    }
  }
  if (writer) {
    writer->close();
    result.annotated_note = writer->note();
  }
  result.ended_early = !result.stopped && source.ended_early();
  return result;
}

}  // namespace halvern
