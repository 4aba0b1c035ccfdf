// The CPU backend of the device layer: OpenCV's CPU ORB, brute-force matcher and core functions.
#include <Halvern/device/device.h>

#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

namespace halvern::device {

// Copies with copyTo, so the DeviceMat holds its own pixels and the host matrix can be changed or
// freed afterwards; buf_ is only reallocated when the size or type differs.
void DeviceMat::upload(const cv::Mat& host) { host.copyTo(buf_); }

void DeviceMat::download(cv::Mat& host) const { buf_.copyTo(host); }

// Returns a clone, so the returned matrix never shares memory with the buffer.
cv::Mat DeviceMat::download() const { return buf_.clone(); }

void DeviceMat::convert_to(DeviceMat& dst, int rtype) const { buf_.convertTo(dst.buf_, rtype); }

int DeviceMat::rows() const { return buf_.rows; }
int DeviceMat::cols() const { return buf_.cols; }
int DeviceMat::type() const { return buf_.type(); }
bool DeviceMat::empty() const { return buf_.empty(); }
void DeviceMat::release() { buf_.release(); }

namespace {

class CpuOrb final : public OrbDetector {
 public:
  explicit CpuOrb(const OrbParams& p)
      : orb_(cv::ORB::create(p.n_features, p.scale_factor, p.n_levels, p.edge_threshold, p.first_level,
                             p.wta_k, p.harris_score ? cv::ORB::HARRIS_SCORE : cv::ORB::FAST_SCORE,
                             p.patch_size, p.fast_threshold)) {}

  // Clears the keypoints first, so they hold only this image's detections.
  void detect_and_compute(const DeviceMat& image, const DeviceMat& mask, std::vector<cv::KeyPoint>& keypoints,
                          DeviceMat& descriptors) override {
    keypoints.clear();
    // With useProvidedKeypoints false, detection always runs before the descriptors are computed;
    // row i of the descriptors belongs to keypoints[i].
    orb_->detectAndCompute(image.buffer(), mask.buffer(), keypoints, descriptors.buffer(), false);
  }

 private:
  cv::Ptr<cv::ORB> orb_;
};

class CpuHammingMatcher final : public HammingMatcher {
 public:
  CpuHammingMatcher() : bf_(cv::BFMatcher::create(cv::NORM_HAMMING)) {}

  void knn_match(const DeviceMat& query, const DeviceMat& train,
                 std::vector<std::vector<cv::DMatch>>& matches, int k) override {
    matches.clear();
    // An early return keeps the contract that an empty query or train gives no lists at all.
    if (query.empty() || train.empty()) return;
    // compactResult false keeps one list per query row, even an empty one, so list i still lines
    // up with query row i.
    bf_->knnMatch(query.buffer(), train.buffer(), matches, k, cv::noArray(), false);
  }

 private:
  cv::Ptr<cv::BFMatcher> bf_;
};

}  // namespace

cv::Ptr<OrbDetector> OrbDetector::create(const OrbParams& params) { return cv::makePtr<CpuOrb>(params); }

cv::Ptr<HammingMatcher> HammingMatcher::create() { return cv::makePtr<CpuHammingMatcher>(); }

void match_template(const DeviceMat& image, const DeviceMat& templ, DeviceMat& result, int method) {
  // matchTemplate sizes the result itself to (W - w + 1) x (H - h + 1); a 64 x 128 template over a
  // 1280 x 720 image gives 1217 x 593 scores.
  cv::matchTemplate(image.buffer(), templ.buffer(), result.buffer(), method);
}

void absdiff(const DeviceMat& a, const DeviceMat& b, DeviceMat& dst) {
  cv::absdiff(a.buffer(), b.buffer(), dst.buffer());
}

void multiply(const DeviceMat& a, const DeviceMat& b, DeviceMat& dst) {
  cv::multiply(a.buffer(), b.buffer(), dst.buffer());
}

cv::Scalar sum(const DeviceMat& src, DeviceMat& /*scratch: a CPU sum needs none*/) {
  return cv::sum(src.buffer());
}

}  // namespace halvern::device
