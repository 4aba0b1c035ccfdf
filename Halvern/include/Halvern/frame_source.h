// The frames a tracker runs on, from wherever the user has them: a video file, a folder of
// images, a numbered file pattern, a stream URL or a camera.
#pragma once

#include <memory>
#include <string>

#include <opencv2/core.hpp>

namespace halvern {

struct SourceSettings {
  // A video file; a folder of images (or a sequence folder whose images are in img1/); a
  // pattern such as "img1/%06d.jpg"; a URL ("rtsp://...", "http://..."); "-", standard input; or
  // a camera index ("0"), unless a file or folder has that name.
  std::string location;
  int first_frame = 1;  // 1-based, in the source's own numbering
  int max_frames = 0;   // 0: all
};

// Reads frames one by one as 8-bit, 3-channel BGR images.
//
// Opening reads the first frame, so that a source that cannot be read fails at once and size()
// is known. Errors are std::runtime_error naming the location and the cause; settings out of
// range are std::invalid_argument. Not thread-safe: one reader at a time.
//
// Frames are numbered from 1 in the source's own order: the n-th frame of a video, the n-th image
// of a folder sorted by name (digit runs compared as numbers), the n-th file of a pattern counted
// from its lowest index.
class FrameSource {
 public:
  explicit FrameSource(const SourceSettings& settings);
  ~FrameSource();
  FrameSource(FrameSource&&) noexcept;
  FrameSource& operator=(FrameSource&&) noexcept;

  // The next frame, or false at the end of the source or after max_frames. `frame` is reused
  // when it already holds a buffer of the right size that nothing else shares.
  bool read(cv::Mat& frame);

  // Number of the last frame read (0 before the first read()).
  int frame_number() const;
  // Frames per second: the container's; for images, seqinfo.ini's frameRate beside them; else 25.
  double fps() const;
  cv::Size size() const;
  // Frames the container or folder claims from first_frame on, capped by max_frames; -1 when
  // unknown (streams, cameras, containers without a count).
  int expected_frames() const;
  // The frame count the container or folder claims in all, -1 when unknown.
  int claimed_frames() const;
  // A camera or a stream URL: frames come as they are made and cannot be read ahead.
  bool live() const;
  // After read() returned false: the source ended well before the frame count its container
  // claims (see claimed_frames()). Containers estimate their count for some formats, so a
  // shortfall counts only when it exceeds 1 frame and 1 % of the claimed count. Never true for
  // images, live sources, or a read stopped by max_frames.
  bool ended_early() const;
  // One line for the user: kind, location, size, frame rate and frame count.
  std::string describe() const;

  static constexpr double DEFAULT_FPS = 25.0;

  class Reader;  // one kind of location

 private:
  std::unique_ptr<Reader> reader_;
  SourceSettings settings_;
  cv::Mat first_;  // read at opening, handed out by the first read()
  cv::Size size_;
  int frames_read_ = 0;  // since first_frame
  bool exhausted_ = false;
  bool stopped_by_limit_ = false;
};

}  // namespace halvern
