#pragma once
// The keyboard controller's data port 60h: it holds the last scan code the keyboard sent, a make
// code while a key goes down and its break code (make + 80h) when it comes up, whether or not the
// keyboard interrupt is let through. Each code sent raises IRQ 1.
#include <cstdint>

namespace retrace::platform {

inline constexpr uint16_t keyboard_data_port = 0x60;
inline constexpr uint8_t scan_code_escape = 0x01;
inline constexpr uint8_t break_code_bit = 0x80;

class KeyboardController {
 public:
  void receive(uint8_t scan_code) { data_ = scan_code; }
  uint8_t read_port() const { return data_; }

 private:
  uint8_t data_ = 0x9C;  // the release of Enter that started the program
};

}  // namespace retrace::platform
