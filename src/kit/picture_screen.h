#pragma once
// The picture on the whole screen: the player's own display set-up and picture loader run on an
// emulated machine, and one refresh of it scanned out, so that the picture stands where the show
// puts it, with the strip of its decoding area below it.
//
// Memory rows 100..103 of the lower screen area show the start of the area the picture is decoded
// in, which holds picture rows 0, 2, 4 and 6 (on VGA the last scan line also shows part of row
// 8): whatever the picture's top rows hold shows again there as a thin strip at the screen's
// bottom edge.
#include <cstdint>
#include <span>
#include <vector>

#include "kit/picture_codec.h"
#include "kit/png_io.h"
#include "platform/video/adapter_kind.h"

namespace retrace::kit {

// Picture rows the bottom strip shows again, top to bottom.
inline constexpr std::array<int, 5> bottom_strip_picture_rows = {0, 2, 4, 6, 8};
// Of those, the one only VGA shows (on its last scan line).
inline constexpr int bottom_strip_vga_only_row = 8;

// The screen (640x400 on VGA) with the picture from `file_bytes` (a bild.pcm) in place and every
// plane shown, the rest of the screen black.
RgbImage picture_screen(std::span<const uint8_t> file_bytes,
                        platform::AdapterKind adapter = platform::AdapterKind::vga);

// The rows of bottom_strip_picture_rows that hold anything but black in `planes`.
std::vector<int> picture_rows_in_bottom_strip(const PicturePlanes& planes);

// A warning naming those rows and how to avoid the strip; empty when the strip stays black.
std::string bottom_strip_warning(const PicturePlanes& planes);

}  // namespace retrace::kit
