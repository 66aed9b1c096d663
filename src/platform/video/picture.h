#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace retrace::platform {

// One refresh as the monitor shows it: pixel (x, y) is pixels[y * width + x] as 0x00RRGGBB.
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
