// _halvern_py.Detector, the ONNX object detector with NumPy frames in and boxes out.
#pragma once

#include <mutex>

#include <boost/python/object.hpp>

#include <Halvern/detector.h>

// Registers the class in the module being defined.
void define_detector();

// The detector of a _halvern_py.Detector, held for one user at a time (the lock) while its
// holder lives; no detector for None. Anything else is a TypeError.
struct DetectorInUse {
  halvern::Detector* detector = nullptr;
  std::unique_lock<std::mutex> lock;
};
DetectorInUse use_detector(const boost::python::object& detector);
