// _halvern_py.Tracker, the detection tracker with NumPy in and out.
#pragma once

#include <boost/python/dict.hpp>

#include <Halvern/tracker.h>

// Registers the class in the module being defined.
void define_tracker();

// Settings given by name (a keyword dictionary) on top of the defaults. An unknown name or a
// value of the wrong type raises TypeError; a value that makes no sense for its setting is
// left for the tracker to refuse.
Tracker::Config tracker_settings(const boost::python::dict& keywords);
