// The tracker's settings table, for Python.
#pragma once

#include <boost/python/list.hpp>

// One tuple per setting of tracker_settings.h, in its order: (name, type, default, bound,
// list index), the type being Python's bool, int or float, the default a value of it and the
// bound the name of what set_config applies.
boost::python::list settings_table();
