// _halvern_py.VideoSource and _halvern_py.track_video: a whole video tracked in the library,
// frames never crossing into Python.
#include "video_binding.h"

#include "numpy_api.h"

#include <algorithm>
#include <memory>
#include <string>

#include <boost/python.hpp>

#include <Halvern/frame_source.h>
#include <Halvern/video_run.h>

#include "detector_binding.h"
#include "gil.h"
#include "halvern_docstrings.h"
#include "new_table.h"
#include "tracker_binding.h"

namespace {

namespace bp = boost::python;

std::shared_ptr<halvern::FrameSource> open_source(const std::string& location, int first_frame,
                                                  int max_frames) {
  // Frames are counted from 1, so first_frame 0 is refused; max_frames 0 means every frame.
  if (first_frame < 1)
    throw std::invalid_argument("the first frame is counted from 1, not " + std::to_string(first_frame));
  if (max_frames < 0)
    throw std::invalid_argument("max_frames must be at least 0 (0: all), not " + std::to_string(max_frames));
  // The arguments are already C++ values, so the lock can be released while the source opens.
  PyAllowThreads unlocked;  // opening reads the first frame, a stream may take a while
  return std::make_shared<halvern::FrameSource>(halvern::SourceSettings{location, first_frame, max_frames});
}

bp::tuple source_size(const halvern::FrameSource& s) {
  // (width, height), not the (height, width) order of an array's shape.
  return bp::make_tuple(s.size().width, s.size().height);
}

// The detections file's boxes: D x 7 (frame, x, y, width, height, score, class).
halvern::DetectionTable read_table(const bp::object& given) {
  halvern::DetectionTable table;
  // None gives an empty table.
  if (given.is_none()) return table;
  // Exactly two dimensions are required, so a 1-D array fails in the conversion itself with
  // NumPy's error.
  PyObject* array = PyArray_FROMANY(given.ptr(), NPY_DOUBLE, 2, 2, NPY_ARRAY_CARRAY_RO | NPY_ARRAY_FORCECAST);
  if (array == nullptr) bp::throw_error_already_set();
  const bp::handle<> hold(array);
  auto* a = reinterpret_cast<PyArrayObject*>(array);
  // An array with no rows passes whatever its column count, so shape (0, 3) gives an empty table.
  if (PyArray_DIM(a, 0) > 0 && PyArray_DIM(a, 1) != 7)
    throw std::invalid_argument("detections must be a D x 7 array: frame, x, y, width, height, score, class");
  const auto* v = static_cast<const double*>(PyArray_DATA(a));
  // Rows lie back to back in the C-contiguous array, so v moves 7 values a row.
  for (npy_intp r = 0; r < PyArray_DIM(a, 0); ++r, v += 7)
    table.add(static_cast<int>(v[0]), {cv::Rect2d(v[1], v[2], v[3], v[4]), v[5], static_cast<int32_t>(v[6])});
  return table;
}

// Between frames: Ctrl-C and the caller's progress function, with the interpreter lock.
class Checkpoint {
 public:
  explicit Checkpoint(bp::object progress) : progress_(std::move(progress)) {}

  // Called by run_video between frames with the lock released; PyEnsureGIL takes it back for the
  // Python calls. Returning false asks the run to stop.
  bool operator()(int frames) {
    PyEnsureGIL locked;
    // PyErr_CheckSignals runs pending signal handlers; Ctrl-C leaves KeyboardInterrupt set and
    // returns -1.
    if (PyErr_CheckSignals() != 0) return stop();
    if (!progress_.is_none()) {
      // The progress function gets the frame count as one int; its result is dropped, and an
      // exception it raises stops the run.
      PyObject* r = PyObject_CallFunction(progress_.ptr(), "i", frames);
      if (r == nullptr) return stop();
      Py_DECREF(r);
    }
    return true;
  }

  // Raises what stopped the run, if anything did.
  void raise_failure() {
    if (!failure_) return;
    // PyErr_Restore takes over the three references saved by stop, so the original exception is
    // raised again with its traceback.
    PyErr_Restore(failure_type_, failure_value_, failure_trace_);
    bp::throw_error_already_set();
  }

 private:
  bool stop() {
    // PyErr_Fetch moves the pending error out and clears it, so no Python error is left set while
    // the run finishes.
    PyErr_Fetch(&failure_type_, &failure_value_, &failure_trace_);
    failure_ = true;
    return false;
  }

  bp::object progress_;
  bool failure_ = false;
  PyObject *failure_type_ = nullptr, *failure_value_ = nullptr, *failure_trace_ = nullptr;
};

// Each table is built with the interpreter lock held; the four scalar fields are copied as they
// are.
bp::dict result_of(const halvern::RunResult& r) {
  bp::dict out;
  out["frames"] = r.frames;
  out["last_frame"] = r.last_frame;
  out["ended_early"] = r.ended_early;
  out["annotated_note"] = r.annotated_note;
  // Rows are frame, key, x, y, width, height, score, class: boxes as origin and size, not
  // Tracker.update's corners.
  out["rows"] = new_table<double>(r.rows.size(), 8, [&](double* v) {
    for (const halvern::MatchedRow& m : r.rows) {
      const double row[8] = {double(m.frame), double(m.key), m.box.x, m.box.y,
                             m.box.width,     m.box.height,  m.score, double(m.class_id)};
      v = std::copy(row, row + 8, v);
    }
  });
  // Two columns a pair: key, then the id it maps to.
  out["ids"] = new_table<double>(r.ids.size(), 2, [&](double* v) {
    for (const auto& [key, id] : r.ids) {
      *v++ = double(key);
      *v++ = id;
    }
  });
  // One row of six values for each frame's 2 x 3 motion matrix, row by row.
  out["camera"] = new_table<double>(r.camera.size(), 6, [&](double* v) {
    for (const cv::Matx23d& m : r.camera) v = std::copy(m.val, m.val + 6, v);
  });
  // Seven columns, the same layout read_table takes in.
  out["detected"] = new_table<double>(r.detected.size(), 7, [&](double* v) {
    for (const halvern::DetectedRow& d : r.detected) {
      const cv::Rect2d& b = d.box.box;
      const double row[7] = {double(d.frame),       b.x, b.y, b.width, b.height, d.box.score,
                             double(d.box.class_id)};
      v = std::copy(row, row + 7, v);
    }
  });
  return out;
}

bp::dict track_video(halvern::FrameSource& source, const bp::object& detections, const bp::dict& settings,
                     const bp::object& annotated, const bp::object& detector, const bp::object& progress) {
  // The table lives on this stack frame and options.detections points to it, so it outlives
  // run_video.
  const halvern::DetectionTable table = read_table(detections);
  halvern::RunOptions options;
  // The settings dictionary goes through the same reader as Tracker's keywords, with the same
  // TypeErrors.
  options.tracker = tracker_settings(settings);
  options.detections = &table;
  if (!annotated.is_none()) options.annotated_path = bp::extract<std::string>(annotated);
  // in_use stays in scope until track_video returns, so whatever it holds lasts for the whole run.
  DetectorInUse in_use = use_detector(detector);
  options.detector = in_use.detector;
  Checkpoint checkpoint(progress);
  // std::ref makes run_video call this very checkpoint, whose saved failure is read after the run;
  // a copy would keep the error where it is never read.
  options.keep_going = std::ref(checkpoint);
  halvern::RunResult result;
  {
    // The lock stays released for the whole run; only Checkpoint takes it back between frames.
    PyAllowThreads unlocked;
    result = halvern::run_video(source, options);
  }
  // An interrupted run raises its exception here, once the lock is held again, and the result of
  // the frames done is dropped.
  checkpoint.raise_failure();
  return result_of(result);
}

}  // namespace

// VideoSource is made only by open_source, through make_constructor, with first_frame 1 and
// max_frames 0 as defaults.
void define_video() {
  bp::class_<halvern::FrameSource, std::shared_ptr<halvern::FrameSource>, boost::noncopyable>(
      "VideoSource", halvern::docs::VideoSource, bp::no_init)
      .def("__init__",
           bp::make_constructor(&open_source, bp::default_call_policies(),
                                (bp::arg("location"), bp::arg("first_frame") = 1, bp::arg("max_frames") = 0)),
           halvern::docs::VideoSource_init)
      .add_property("fps", &halvern::FrameSource::fps, halvern::docs::VideoSource_fps)
      .add_property("size", &source_size, halvern::docs::VideoSource_size)
      .add_property("expected_frames", &halvern::FrameSource::expected_frames,
                    halvern::docs::VideoSource_expected_frames)
      .add_property("claimed_frames", &halvern::FrameSource::claimed_frames,
                    halvern::docs::VideoSource_claimed_frames)
      .add_property("live", &halvern::FrameSource::live, halvern::docs::VideoSource_live)
      .add_property("description", &halvern::FrameSource::describe, halvern::docs::VideoSource_description);
  // Every argument but source may be left out: None for no detections, no annotated file, no
  // detector or no progress function, and an empty dictionary for default settings.
  bp::def("track_video", &track_video,
          (bp::arg("source"), bp::arg("detections") = bp::object(), bp::arg("settings") = bp::dict(),
           bp::arg("annotated") = bp::object(), bp::arg("detector") = bp::object(),
           bp::arg("progress") = bp::object()),
          halvern::docs::track_video);
}
