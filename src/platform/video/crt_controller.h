#pragma once
// The CRT controller (index 3D4h, data 3D5h). It holds what the program writes ("start_address")
// apart from what the adapter has taken for the refresh it is drawing ("latched_start_address"):
// the adapter takes the start address at the start of vertical retrace, so a value written during
// one frame shows from the next refresh on. On VGA, register 11h bit 7 write-protects registers
// 0..7, except bit 4 of the overflow register (07h), which is line compare bit 8.
#include <array>
#include <cstdint>

#include "platform/video/adapter_kind.h"

namespace retrace::platform {

class CrtController {
 public:
  static constexpr int register_count = 25;
  using Registers = std::array<uint8_t, register_count>;

  static constexpr uint8_t horizontal_display_end_index = 0x01;
  static constexpr uint8_t overflow_index = 0x07;
  static constexpr uint8_t maximum_scan_line_index = 0x09;
  static constexpr uint8_t cursor_start_index = 0x0A;
  static constexpr uint8_t cursor_end_index = 0x0B;
  static constexpr uint8_t start_address_high_index = 0x0C;
  static constexpr uint8_t start_address_low_index = 0x0D;
  static constexpr uint8_t cursor_location_high_index = 0x0E;
  static constexpr uint8_t cursor_location_low_index = 0x0F;
  static constexpr uint8_t vertical_retrace_end_index = 0x11;
  static constexpr uint8_t vertical_display_end_index = 0x12;
  static constexpr uint8_t offset_index = 0x13;
  static constexpr uint8_t line_compare_index = 0x18;

  explicit CrtController(AdapterKind kind) : kind_(kind) {}

  void write_index(uint8_t value) { index_ = value & 0x1F; }
  uint8_t index() const { return index_; }
  void write_data(uint8_t value);
  uint8_t read_data() const { return index_ < register_count ? registers_[index_] : 0xFF; }
  uint8_t reg(int index) const { return registers_[index]; }

  // A mode set programs every register and takes the start address at once.
  void load_mode_registers(const Registers& values);
  // Called by the adapter at the start of every vertical retrace.
  void latch_start_address() { latched_start_address_ = start_address(); }

  uint16_t start_address() const {
    return static_cast<uint16_t>(registers_[start_address_high_index] << 8 |
                                 registers_[start_address_low_index]);
  }
  uint16_t latched_start_address() const { return latched_start_address_; }
  // Bytes from one character row's memory to the next's (byte mode: twice the Offset register).
  uint32_t row_pitch() const { return 2u * registers_[offset_index]; }
  uint32_t line_compare() const;
  uint32_t displayed_scan_lines() const;  // vertical display end + 1
  uint32_t displayed_columns() const {
    return registers_[horizontal_display_end_index] + 1u;
  }  // horizontal display end + 1
  // Scan lines per character row, including VGA's double scanning (09h bit 7).
  uint32_t scan_lines_per_row() const;
  bool double_scanning() const {
    return kind_ == AdapterKind::vga && (registers_[maximum_scan_line_index] & 0x80);
  }
  uint32_t character_scan_lines() const {
    return (registers_[maximum_scan_line_index] & 0x1F) + 1u;
  }
  uint16_t cursor_location() const {
    return static_cast<uint16_t>(registers_[cursor_location_high_index] << 8 |
                                 registers_[cursor_location_low_index]);
  }
  uint32_t cursor_start_line() const { return registers_[cursor_start_index] & 0x1F; }
  uint32_t cursor_end_line() const { return registers_[cursor_end_index] & 0x1F; }
  bool cursor_disabled() const { return registers_[cursor_start_index] & 0x20; }

 private:
  AdapterKind kind_;
  uint8_t index_ = 0;
  Registers registers_{};
  uint16_t latched_start_address_ = 0;
};

}  // namespace retrace::platform
