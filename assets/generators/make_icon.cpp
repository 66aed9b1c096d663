// Makes the desktop icon from a screenshot of the built-in show: a 256x256 square around the
// sinking sun, halved to 128x128 by averaging each 2x2 block.
//
// Usage: make_icon SCREENSHOT.png OUT.png
#include <cstdio>
#include <string>

#include "files/png_io.h"

namespace {

constexpr int crop_size = 256;
constexpr int crop_left = 192;  // the sun's centre is at x = 320 of the 640-pixel refresh
constexpr int icon_size = crop_size / 2;

uint32_t average(const retrace::platform::Picture& image, int x, int y) {
  uint32_t sum[3] = {};
  for (int dy = 0; dy < 2; ++dy) {
    for (int dx = 0; dx < 2; ++dx) {
      const uint32_t rgb = image.pixels[static_cast<size_t>(y + dy) * image.width + x + dx];
      for (int c = 0; c < 3; ++c) sum[c] += (rgb >> (16 - 8 * c)) & 0xFF;
    }
  }
  return ((sum[0] / 4) << 16) | ((sum[1] / 4) << 8) | (sum[2] / 4);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_icon SCREENSHOT.png OUT.png\n");
    return 2;
  }
  retrace::platform::Picture shot;
  std::string error;
  if (!retrace::files::read_png(argv[1], shot, error)) {
    std::fprintf(stderr, "make_icon: error: %s\n", error.c_str());
    return 1;
  }
  const int crop_top = shot.height - crop_size;  // the ground and the sun, down to the last row
  if (shot.width < crop_left + crop_size || crop_top < 0) {
    std::fprintf(stderr, "make_icon: error: %s is %dx%d, too small for the icon's square\n",
                 argv[1], shot.width, shot.height);
    return 1;
  }
  retrace::platform::Picture icon{icon_size, icon_size, {}};
  icon.pixels.reserve(static_cast<size_t>(icon_size) * icon_size);
  for (int y = 0; y < icon_size; ++y) {
    for (int x = 0; x < icon_size; ++x)
      icon.pixels.push_back(average(shot, crop_left + 2 * x, crop_top + 2 * y));
  }
  if (!retrace::files::write_png(argv[2], icon, error)) {
    std::fprintf(stderr, "make_icon: error: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
