#pragma once
// The emulated PC's BIOS ROM font: the 8x8 character patterns of codes 0..127 that the BIOS
// keeps at F000:FA6E. The wave text line doubles them to 16x8 and text mode draws them taller, so
// they are drawn to read in both shapes.
#include <array>
#include <cstdint>

namespace retrace::platform {

inline constexpr int rom_font_glyph_count = 128;
inline constexpr int rom_font_glyph_rows = 8;
// 128 codes x 8 rows; code c's row r at byte 8c + r, top row first, bit 7 the leftmost pixel.
inline constexpr int rom_font_size = rom_font_glyph_count * rom_font_glyph_rows;
static_assert(rom_font_size == 1024);

// Our own design: printable ASCII at 32..126, small symbols at 1..31 and a house at 127, 0 blank.
const std::array<uint8_t, rom_font_size>& builtin_rom_font();

}  // namespace retrace::platform
