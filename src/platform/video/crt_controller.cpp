#include "platform/video/crt_controller.h"

namespace retrace::platform {

void CrtController::write_data(uint8_t value) {
  if (index_ >= register_count) return;
  const bool protected_register = kind_ == AdapterKind::vga &&
                                  (registers_[vertical_retrace_end_index] & 0x80) &&
                                  index_ <= overflow_index;
  if (protected_register) {
    if (index_ == overflow_index)
      registers_[overflow_index] =
          static_cast<uint8_t>((registers_[overflow_index] & ~0x10) | (value & 0x10));
    return;
  }
  registers_[index_] = value;
}

void CrtController::load_mode_registers(const Registers& values) {
  registers_ = values;
  latch_start_address();
}

uint32_t CrtController::line_compare() const {
  uint32_t value = registers_[line_compare_index];
  if (registers_[overflow_index] & 0x10) value |= 0x100;
  if (kind_ == AdapterKind::vga && (registers_[maximum_scan_line_index] & 0x40)) value |= 0x200;
  return value;
}

uint32_t CrtController::displayed_scan_lines() const {
  uint32_t value = registers_[vertical_display_end_index];
  if (registers_[overflow_index] & 0x02) value |= 0x100;
  if (kind_ == AdapterKind::vga && (registers_[overflow_index] & 0x40)) value |= 0x200;
  return value + 1;
}

uint32_t CrtController::scan_lines_per_row() const {
  return character_scan_lines() * (double_scanning() ? 2u : 1u);
}

}  // namespace retrace::platform
