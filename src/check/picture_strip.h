#pragma once
// The strip at the bottom of the screen that repeats the picture's top rows.
//
// Memory rows 100..103 of the lower screen area show the start of the area the picture is decoded
// in, which holds picture rows 0, 2, 4 and 6 (on VGA the last scan line also shows part of row
// 8): whatever the picture's top rows hold shows again there as a thin strip at the screen's
// bottom edge.
#include <array>
#include <string>
#include <vector>

#include "check/picture_stream.h"

namespace retrace::kit {

// Picture rows the bottom strip shows again, top to bottom.
inline constexpr std::array<int, 5> bottom_strip_picture_rows = {0, 2, 4, 6, 8};
// Of those, the one only VGA shows (on its last scan line).
inline constexpr int bottom_strip_vga_only_row = 8;

// The rows of bottom_strip_picture_rows that hold anything but black in `planes`.
std::vector<int> picture_rows_in_bottom_strip(const PicturePlanes& planes);

// A warning naming those rows and how to avoid the strip; empty when the strip stays black.
std::string bottom_strip_warning(const PicturePlanes& planes);

}  // namespace retrace::kit
