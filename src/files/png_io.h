#pragma once
// Reading and writing 8-bit RGB PNG files, for the kit's pictures and sheets and for screenshots.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/video/picture.h"

namespace retrace::files {

// The largest picture read_png decodes: a side of at most this many pixels...
inline constexpr uint32_t largest_png_side = 16384;
// ...and at most this many pixels in all (128 MiB of pixels), checked from the header first.
inline constexpr uint64_t largest_png_pixels = uint64_t{1} << 25;

// Reads any PNG (palette, grey, alpha are converted to RGB; alpha is dropped). A picture larger
// than the limits above is refused before any of it is decoded. On failure returns false and says
// why in `error`.
bool read_png(const std::string& path, platform::Picture& image, std::string& error);

// Writes `image` to `path` through a temporary file beside it, so that a failed write never
// leaves a half-written file behind. On failure returns false and says why in `error`.
bool write_png(const std::string& path, const platform::Picture& image, std::string& error);

}  // namespace retrace::files
