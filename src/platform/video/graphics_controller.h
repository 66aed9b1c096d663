#pragma once
// The graphics controller (index 3CEh, data 3CFh) and the four latches. Every CPU read of video
// memory loads all four latches from the addressed byte of each plane; write mode 0 passes the
// CPU's byte (through set/reset, the logical function and the bit mask) to the planes that the
// Map Mask enables, and write mode 1 stores the latches there unchanged, so one read and one
// write copy a byte of all four planes at once.
#include <array>
#include <cstdint>

#include "platform/video/video_memory.h"

namespace retrace::platform {

class GraphicsController {
 public:
  static constexpr uint8_t mode_index = 5;

  void write_index(uint8_t value) { index_ = value & 0x0F; }
  uint8_t index() const { return index_; }
  void write_data(uint8_t value);
  uint8_t read_data() const { return index_ < registers_.size() ? registers_[index_] : 0xFF; }
  void load_mode_registers(const std::array<uint8_t, 9>& values) { registers_ = values; }

  uint8_t write_mode() const { return registers_[mode_index] & 0x03; }
  const std::array<uint8_t, plane_count>& latches() const { return latches_; }

  uint8_t read(const VideoMemory& memory, uint16_t offset);
  void write(VideoMemory& memory, uint16_t offset, uint8_t value, uint8_t map_mask);

 private:
  uint8_t index_ = 0;
  // 0 set/reset, 1 enable set/reset, 2 colour compare, 3 rotate/function, 4 read map select,
  // 5 mode, 6 miscellaneous, 7 colour don't care, 8 bit mask.
  std::array<uint8_t, 9> registers_{0, 0, 0, 0, 0, 0, 0x05, 0x0F, 0xFF};
  std::array<uint8_t, plane_count> latches_{};
};

}  // namespace retrace::platform
