#pragma once
// The floppy controller's Digital Output Register (3F2h). Bit 4 runs drive A's motor, and with it
// the drive's light, which the host shows. The host asks once per refresh whether the light was on
// at any moment since it last asked, so a flash shorter than a refresh is not lost.
#include <cstdint>

namespace retrace::platform {

inline constexpr uint16_t floppy_output_port = 0x3F2;
inline constexpr uint8_t floppy_motor_a = 0x10;

class FloppyRegister {
 public:
  void write_port(uint8_t value) {
    value_ = value;
    if (motor_a_on()) lit_since_asked_ = true;
  }
  uint8_t value() const { return value_; }
  bool motor_a_on() const { return value_ & floppy_motor_a; }
  bool take_lamp_lit() {
    const bool lit = lit_since_asked_ || motor_a_on();
    lit_since_asked_ = false;
    return lit;
  }

 private:
  uint8_t value_ = 0x0C;  // controller running, DMA and interrupt on, every motor off
  bool lit_since_asked_ = false;
};

}  // namespace retrace::platform
