#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace retrace::platform {

// How a pixel's colour sits in its 32 bits: 0x00RRGGBB, or the bytes R, G, B, 255 in memory order
// (what a web page's canvas takes, with no conversion of its own).
enum class PixelLayout { xrgb, rgba_bytes };

// One refresh as the monitor shows it: pixel (x, y) is pixels[y * width + x], 0x00RRGGBB unless it
// was scanned out in another layout.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;

  void resize(int w, int h) {
    width = w;
    height = h;
    pixels.assign(static_cast<size_t>(w) * h, 0);
  }
};

}  // namespace retrace::platform
