#pragma once
// The 8x8 character patterns of the emulated BIOS ROM (codes 0..127), our own design.
#include <array>
#include <cstdint>

namespace retrace::platform {

inline constexpr int rom_font_glyph_count = 128;
inline constexpr int rom_font_size = 1024;  // 128 codes x 8 rows, top row first, bit 7 leftmost

const std::array<uint8_t, rom_font_size>& builtin_rom_font();

}  // namespace retrace::platform
