#pragma once
// Reading and writing 8-bit RGB PNG files, for the kit's pictures and sheets and for screenshots.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/video/picture.h"

namespace retrace::files {

// Reads any PNG (palette, grey, alpha are converted to RGB; alpha is dropped). On failure returns
// false and says why in `error`.
bool read_png(const std::string& path, platform::Picture& image, std::string& error);

// Writes `image` to `path` through a temporary file beside it, so that a failed write never
// leaves a half-written file behind. On failure returns false and says why in `error`.
bool write_png(const std::string& path, const platform::Picture& image, std::string& error);

}  // namespace retrace::files
