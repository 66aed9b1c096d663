#pragma once
// The interrupt controller (ports 20h and 21h). A raised line stays requested, as one request
// however often it is raised, until the processor takes it; it is taken only when its mask bit is
// clear and no line of the same or higher priority is in service. A non-specific end of interrupt
// (20h to port 20h) ends the highest-priority service.
#include <cstdint>
#include <optional>

namespace retrace::platform {

inline constexpr uint16_t interrupt_command_port = 0x20;
inline constexpr uint16_t interrupt_mask_port = 0x21;
inline constexpr uint8_t interrupt_vector_base = 0x08;

class InterruptController {
 public:
  void write_port(uint16_t port, uint8_t value);
  uint8_t read_port(uint16_t port) const;

  void raise(int line) { requested_ |= static_cast<uint8_t>(1u << line); }
  std::optional<int> next_deliverable() const;
  void acknowledge(int line);

  uint8_t mask() const { return mask_; }
  uint8_t requested() const { return requested_; }
  uint8_t in_service() const { return in_service_; }

 private:
  uint8_t mask_ = 0xFC;  // as DOS leaves it here: only IRQ 0 (timer) and IRQ 1 (keyboard)
  uint8_t requested_ = 0;
  uint8_t in_service_ = 0;
};

}  // namespace retrace::platform
