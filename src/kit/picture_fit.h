#pragma once
// Resampling an image of any size to the picture's 640x100.
#include "platform/video/picture.h"

namespace retrace::kit {

// Scales `image` to cover 640x100 with its aspect kept and crops the centre (area average when
// shrinking, bilinear when enlarging).
platform::Picture fit_picture(const platform::Picture& image);

}  // namespace retrace::kit
