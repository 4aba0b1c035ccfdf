// _halvern_py.VideoSource and _halvern_py.track_video: a video tracked whole in the library.
#pragma once

// Registers the class and the function in the module being defined.
void define_video();
