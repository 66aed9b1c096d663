#include "platform/bios/rom_font.h"

namespace retrace::platform {

// Stand-in until the designed table lands: a box for every printable code.
const std::array<uint8_t, rom_font_size>& builtin_rom_font() {
  static const std::array<uint8_t, rom_font_size> font = [] {
    std::array<uint8_t, rom_font_size> f{};
    for (int c = 33; c < 127; ++c) {
      const uint8_t rows[8] = {0x7C, 0x44, 0x44, 0x44, 0x44, 0x7C, 0x00, 0x00};
      for (int r = 0; r < 8; ++r) f[c * 8 + r] = rows[r];
    }
    return f;
  }();
  return font;
}

}  // namespace retrace::platform
