// The camera-motion estimate on real video: its cost per frame, against decoding the frame, and
// its error.
//   - moving camera (PETS09-S2L1 seen by a simulated camera that pans, shakes, zooms and rolls):
//     the endpoint error at the frame's four corners and centre between the estimated and the
//     true frame-to-frame motion, M_t * inverse(M_t-1) from camera.txt (read here only, to check);
//     beside it the same error for "no motion" (the identity), which is how far the camera moved;
//   - static camera (PETS09-S2L1): how far from the identity the estimates stray.
//
// Run: build/Halvern/bench/halvern_camera_motion_bench [moving_dir [static_dir]]
// (default: Halvern/data/pets09-s2l1-moving and Halvern/data/pets09-s2l1). OpenCV runs on one
// thread, or on HALVERN_BENCH_THREADS threads (0: its default).
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

#include <Halvern/camera_motion.h>

using Clock = std::chrono::steady_clock;

namespace {

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The processor time of this thread, in ms: on a busy machine it counts the estimate's own work
// where the wall clock also counts the waits. (The process's would count the decoder's threads,
// which read ahead meanwhile.) With one OpenCV thread, the default here, it is all the work.
double cpu_ms() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) * 1e-6;
}

// The q-quantile (0..1) of `values`, by the nearest rank; reorders them.
double quantile(std::vector<double>& values, double q) {
  if (values.empty()) return 0;
  const auto rank = static_cast<size_t>(std::lround(q * static_cast<double>(values.size() - 1)));
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(rank), values.end());
  return values[rank];
}

double mean(const std::vector<double>& values) {
  double sum = 0;
  for (double v : values) sum += v;
  return values.empty() ? 0 : sum / static_cast<double>(values.size());
}

cv::Matx33d homogeneous(const cv::Matx23d& warp) {
  return {warp(0, 0), warp(0, 1), warp(0, 2), warp(1, 0), warp(1, 1), warp(1, 2), 0, 0, 1};
}

// camera.txt: one line a frame, "frame,a,b,tx,c,d,ty", the map from source pixels to the view.
std::vector<cv::Matx33d> read_camera(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::vector<cv::Matx33d> maps;
  std::string line;
  while (std::getline(in, line)) {
    std::replace(line.begin(), line.end(), ',', ' ');
    std::istringstream fields(line);
    int frame = 0;
    cv::Matx23d map;
    if (!(fields >> frame >> map(0, 0) >> map(0, 1) >> map(0, 2) >> map(1, 0) >> map(1, 1) >> map(1, 2)))
      continue;
    if (frame != static_cast<int>(maps.size()) + 1) throw std::runtime_error(path + ": frames out of order");
    maps.push_back(homogeneous(map));
  }
  return maps;
}

struct Run {
  std::vector<cv::Matx23d> warps;  // one a frame, the first one's included
  std::vector<double> estimate_ms, estimate_cpu_ms, decode_ms;
  cv::Size frame;
};

// Every frame of the video through one estimator; only the estimate is timed as its cost.
Run estimate_video(const std::string& path) {
  cv::VideoCapture video(path);
  if (!video.isOpened()) throw std::runtime_error("cannot open " + path);
  Run run;
  halvern::CameraMotionEstimator estimator;
  cv::Mat frame;
  for (;;) {
    const auto decode_start = Clock::now();
    if (!video.read(frame)) break;
    run.decode_ms.push_back(ms_since(decode_start));
    run.frame = frame.size();
    const auto start = Clock::now();
    const double cpu_start = cpu_ms();
    run.warps.push_back(estimator.estimate(frame));
    run.estimate_cpu_ms.push_back(cpu_ms() - cpu_start);
    run.estimate_ms.push_back(ms_since(start));
  }
  return run;
}

void print_cost(const char* name, Run& run) {
  const double estimate = quantile(run.estimate_ms, 0.5), decode = quantile(run.decode_ms, 0.5);
  std::printf(
      "%-8s %zu frames %dx%d: estimate median %.3f ms (processor time %.3f ms), p95 %.3f ms, mean %.3f ms;"
      " decode median %.3f ms (estimate / decode %.2f)\n",
      name, run.warps.size(), run.frame.width, run.frame.height, estimate, quantile(run.estimate_cpu_ms, 0.5),
      quantile(run.estimate_ms, 0.95), mean(run.estimate_ms), decode, estimate / decode);
}

void report_moving(const std::string& dir) {
  const std::vector<cv::Matx33d> truth = read_camera(dir + "/camera.txt");
  Run run = estimate_video(dir + "/video.mp4");
  print_cost("moving", run);
  const size_t frames = std::min(truth.size(), run.warps.size());
  const double w = run.frame.width - 1, h = run.frame.height - 1;
  const cv::Vec3d points[] = {{0, 0, 1}, {w, 0, 1}, {0, h, 1}, {w, h, 1}, {w / 2, h / 2, 1}};
  std::vector<double> error, still, frame_worst;
  int identities = 0;
  for (size_t t = 1; t < frames; ++t) {
    const cv::Matx33d motion = truth[t] * truth[t - 1].inv();
    const cv::Matx33d estimate = homogeneous(run.warps[t]);
    identities += run.warps[t] == cv::Matx23d(1, 0, 0, 0, 1, 0);
    double worst = 0;
    for (const cv::Vec3d& p : points) {
      error.push_back(cv::norm(estimate * p - motion * p));
      still.push_back(cv::norm(p - motion * p));
      worst = std::max(worst, error.back());
    }
    frame_worst.push_back(worst);
  }
  std::printf(
      "moving   endpoint error (4 corners + centre, px): mean %.3f, p95 %.3f, max %.3f;"
      " worst point a frame: mean %.3f, p95 %.3f; identity returned on %d of %zu frames\n",
      mean(error), quantile(error, 0.95), quantile(error, 1.0), mean(frame_worst),
      quantile(frame_worst, 0.95), identities, frames - 1);
  std::printf(
      "moving   the same error for no compensation (true motion, px): mean %.3f, p95 %.3f, max %.3f\n",
      mean(still), quantile(still, 0.95), quantile(still, 1.0));
}

void report_static(const std::string& dir) {
  Run run = estimate_video(dir + "/video.mp4");
  print_cost("static", run);
  const cv::Vec3d centre((run.frame.width - 1) / 2.0, (run.frame.height - 1) / 2.0, 1);
  std::vector<double> shift, zoom;
  for (size_t t = 1; t < run.warps.size(); ++t) {
    const cv::Matx23d& warp = run.warps[t];
    shift.push_back(cv::norm(warp * centre - cv::Vec2d(centre[0], centre[1])));
    zoom.push_back(std::abs(halvern::camera_motion_info(warp, {}).scale - 1.0));
  }
  std::printf(
      "static   deviation from the identity: shift at the centre mean %.4f px, p95 %.4f px, max %.4f px;"
      " |scale - 1| mean %.2e, max %.2e\n",
      mean(shift), quantile(shift, 0.95), quantile(shift, 1.0), mean(zoom), quantile(zoom, 1.0));
}

}  // namespace

int main(int argc, char** argv) {
  const std::string data = HALVERN_DATA_ROOT;
  const std::string moving = argc > 1 ? argv[1] : data + "/pets09-s2l1-moving";
  const std::string still = argc > 2 ? argv[2] : data + "/pets09-s2l1";
  try {
    const char* threads = std::getenv("HALVERN_BENCH_THREADS");
    cv::setNumThreads(threads ? std::atoi(threads) : 1);
    std::printf("camera motion, default settings, %d OpenCV threads\n", cv::getNumThreads());
    report_moving(moving);
    report_static(still);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "halvern_camera_motion_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
