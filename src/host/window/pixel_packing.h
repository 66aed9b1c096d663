#pragma once
// 0x00RRGGBB pixels put into a display's own layout of its pixels: each channel where the
// display's mask for it says, with as many bits as the mask has, two or four bytes a pixel in the
// machine's byte order. A channel narrower than 8 bits keeps the colour's high bits; a wider one
// (a 30-bit display's 10) repeats them below, so that white stays full white and the high 8 bits
// read back are the colour drawn.
#include <array>
#include <cstdint>
#include <optional>

#include "host/window/window_layout.h"

namespace retrace::host {

struct PixelPacking {
  // Each channel's 8-bit value, placed.
  std::array<uint32_t, 256> red{}, green{}, blue{};
  int bytes_per_pixel = 4;
};

// The packing for a display's masks; nullopt where it cannot be packed: a mask empty, not one run
// of bits, wider than 16 bits or beyond the pixel, or the pixel not 2 or 4 bytes.
std::optional<PixelPacking> pixel_packing(uint32_t red_mask, uint32_t green_mask,
                                          uint32_t blue_mask, int bytes_per_pixel);

// Packs `rect` of `from` (`from_pitch` pixels a row) into the same place of `to` (`to_pitch`
// bytes a row).
void pack_pixels(const PixelPacking& packing, const uint32_t* from, int from_pitch, uint8_t* to,
                 int to_pitch, const PixelRect& rect);

}  // namespace retrace::host
