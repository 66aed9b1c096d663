#include "platform/video/crt_controller.h"

namespace retrace::platform {

void CrtController::write_data(uint8_t value) {
  if (index_ >= register_count) return;
  const bool protected_register =
      kind_ == AdapterKind::vga && (registers_[0x11] & 0x80) && index_ <= 7;
  if (protected_register) {
    if (index_ == 0x07)
      registers_[0x07] = static_cast<uint8_t>((registers_[0x07] & ~0x10) | (value & 0x10));
    return;
  }
  registers_[index_] = value;
}

void CrtController::load_mode_registers(const Registers& values) {
  registers_ = values;
  latch_start_address();
}

uint32_t CrtController::line_compare() const {
  uint32_t value = registers_[0x18];
  if (registers_[0x07] & 0x10) value |= 0x100;
  if (kind_ == AdapterKind::vga && (registers_[0x09] & 0x40)) value |= 0x200;
  return value;
}

uint32_t CrtController::displayed_scan_lines() const {
  uint32_t value = registers_[0x12];
  if (registers_[0x07] & 0x02) value |= 0x100;
  if (kind_ == AdapterKind::vga && (registers_[0x07] & 0x40)) value |= 0x200;
  return value + 1;
}

uint32_t CrtController::scan_lines_per_row() const {
  return character_scan_lines() * (double_scanning() ? 2u : 1u);
}

}  // namespace retrace::platform
