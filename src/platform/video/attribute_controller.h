#pragma once
// The attribute controller: palette registers 0..15 (pixel value to colour), the mode control,
// overscan, Color Plane Enable (12h: which planes take part in a pixel's value) and colour select.
// Port 3C0h takes an index and a value in turn; reading Input Status #1 resets that flip-flop.
#include <array>
#include <cstdint>

namespace retrace::platform {

class AttributeController {
 public:
  static constexpr int register_count = 21;
  static constexpr uint8_t color_plane_enable_index = 0x12;
  static constexpr uint8_t overscan_index = 0x11;
  using Registers = std::array<uint8_t, register_count>;

  void write_port(uint8_t value);  // 3C0h
  uint8_t read_data() const { return index_ < register_count ? registers_[index_] : 0xFF; }
  void reset_flip_flop() { expecting_index_ = true; }

  void set_register(uint8_t index, uint8_t value) {
    if (index < register_count) registers_[index] = value;
  }
  uint8_t reg(uint8_t index) const { return index < register_count ? registers_[index] : 0; }
  void load_mode_registers(const Registers& values) { registers_ = values; }

  uint8_t palette(int pixel_value) const { return registers_[pixel_value & 0x0F] & 0x3F; }
  uint8_t plane_enable() const { return registers_[color_plane_enable_index] & 0x0F; }
  uint8_t color_select() const { return registers_[0x14]; }
  uint8_t mode_control() const { return registers_[0x10]; }

 private:
  bool expecting_index_ = true;
  uint8_t index_ = 0;
  Registers registers_{};
};

}  // namespace retrace::platform
