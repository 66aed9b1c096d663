#include "host/window/pixel_packing.h"

#include <bit>
#include <cstring>

namespace retrace::host {
namespace {

// The 256 values of an 8-bit channel, placed in `mask`; false when the mask cannot hold one.
bool channel_table(uint32_t mask, int bytes_per_pixel, std::array<uint32_t, 256>& table) {
  if (mask == 0) return false;
  const int shift = std::countr_zero(mask);
  const int bits = std::popcount(mask);
  if (std::countr_one(mask >> shift) != bits || bits > 16 || shift + bits > 8 * bytes_per_pixel)
    return false;
  for (uint32_t v = 0; v < 256; ++v) {
    const uint32_t value = bits <= 8 ? v >> (8 - bits) : v << (bits - 8) | v >> (16 - bits);
    table[v] = value << shift;
  }
  return true;
}

template <typename Pixel>
void pack_rows(const PixelPacking& packing, const uint32_t* from, int from_pitch, uint8_t* to,
               int to_pitch, const PixelRect& rect) {
  for (int y = rect.y; y < rect.y + rect.h; ++y) {
    const uint32_t* source = from + static_cast<size_t>(y) * from_pitch + rect.x;
    uint8_t* target =
        to + static_cast<size_t>(y) * to_pitch + static_cast<size_t>(rect.x) * sizeof(Pixel);
    for (int x = 0; x < rect.w; ++x) {
      const uint32_t p = source[x];
      const auto packed = static_cast<Pixel>(packing.red[p >> 16 & 0xFF] |
                                             packing.green[p >> 8 & 0xFF] | packing.blue[p & 0xFF]);
      std::memcpy(target + static_cast<size_t>(x) * sizeof(Pixel), &packed, sizeof(Pixel));
    }
  }
}

}  // namespace

std::optional<PixelPacking> pixel_packing(uint32_t red_mask, uint32_t green_mask,
                                          uint32_t blue_mask, int bytes_per_pixel) {
  if (bytes_per_pixel != 2 && bytes_per_pixel != 4) return std::nullopt;
  PixelPacking packing;
  packing.bytes_per_pixel = bytes_per_pixel;
  if (!channel_table(red_mask, bytes_per_pixel, packing.red) ||
      !channel_table(green_mask, bytes_per_pixel, packing.green) ||
      !channel_table(blue_mask, bytes_per_pixel, packing.blue))
    return std::nullopt;
  return packing;
}

void pack_pixels(const PixelPacking& packing, const uint32_t* from, int from_pitch, uint8_t* to,
                 int to_pitch, const PixelRect& rect) {
  if (packing.bytes_per_pixel == 2) {
    pack_rows<uint16_t>(packing, from, from_pitch, to, to_pitch, rect);
  } else {
    pack_rows<uint32_t>(packing, from, from_pitch, to, to_pitch, rect);
  }
}

}  // namespace retrace::host
