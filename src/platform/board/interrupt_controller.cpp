/*
 * Three bytes with one bit per line decide which interrupt goes next: requested, masked and in
 * service. next_deliverable only looks; acknowledge then moves the line into service, where it
 * holds back itself and the higher-numbered lines until the end command.
 */
#include "platform/board/interrupt_controller.h"

namespace retrace::platform {

void InterruptController::write_port(uint16_t port, uint8_t value) {
  if (port == interrupt_mask_port) {
    mask_ = value;
  } else if (port == interrupt_command_port && value == 0x20) {
    for (int line = 0; line < 8; ++line) {
      if (in_service_ & (1u << line)) {
        in_service_ = static_cast<uint8_t>(in_service_ & ~(1u << line));
        break;
      }
    }
  }
}

uint8_t InterruptController::read_port(uint16_t port) const {
  return port == interrupt_mask_port ? mask_ : requested_;
}

std::optional<int> InterruptController::next_deliverable() const {
  for (int line = 0; line < 8; ++line) {
    const uint8_t bit = static_cast<uint8_t>(1u << line);
    if (in_service_ & bit) return std::nullopt;  // it and everything below wait for its end
    // A masked line is passed over but stays requested, so clearing its mask bit later lets it
    // through.
    if ((requested_ & bit) && !(mask_ & bit)) return line;
  }
  return std::nullopt;
}

void InterruptController::acknowledge(int line) {
  const uint8_t bit = static_cast<uint8_t>(1u << line);
  requested_ = static_cast<uint8_t>(requested_ & ~bit);
  in_service_ = static_cast<uint8_t>(in_service_ | bit);
}

}  // namespace retrace::platform
