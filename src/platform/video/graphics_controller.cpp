#include "platform/video/graphics_controller.h"

namespace retrace::platform {

void GraphicsController::write_data(uint8_t value) {
  if (index_ < registers_.size()) registers_[index_] = value;
}

uint8_t GraphicsController::read(const VideoMemory& memory, uint16_t offset) {
  for (int plane = 0; plane < plane_count; ++plane) latches_[plane] = memory.planes[plane][offset];
  return latches_[registers_[4] & 0x03];
}

void GraphicsController::write(VideoMemory& memory, uint16_t offset, uint8_t value,
                               uint8_t map_mask) {
  if (write_mode() == 1) {
    for (int plane = 0; plane < plane_count; ++plane) {
      if (map_mask & (1u << plane)) memory.planes[plane][offset] = latches_[plane];
    }
    return;
  }
  // Write mode 0 (modes 2 and 3 are not used by the program and are treated as 0).
  const int rotate = registers_[3] & 0x07;
  const uint8_t rotated =
      rotate == 0 ? value : static_cast<uint8_t>((value >> rotate) | (value << (8 - rotate)));
  const uint8_t function = (registers_[3] >> 3) & 0x03;
  const uint8_t bit_mask = registers_[8];
  for (int plane = 0; plane < plane_count; ++plane) {
    if (!(map_mask & (1u << plane))) continue;
    uint8_t data = rotated;
    if (registers_[1] & (1u << plane)) data = (registers_[0] & (1u << plane)) ? 0xFF : 0x00;
    const uint8_t latch = latches_[plane];
    switch (function) {
      case 1:
        data &= latch;
        break;
      case 2:
        data |= latch;
        break;
      case 3:
        data ^= latch;
        break;
      default:
        break;
    }
    memory.planes[plane][offset] =
        static_cast<uint8_t>((data & bit_mask) | (latch & static_cast<uint8_t>(~bit_mask)));
  }
}

}  // namespace retrace::platform
