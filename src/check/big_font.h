#pragma once
// The big scroller's font, font32.fnt: 60 letters of 32x32 pixels in eight colours, stored as
// three banks of bit rows, one per bit plane. The file has no header; it is exactly the record.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "program/formats.h"

namespace retrace::kit {

inline constexpr int big_font_bank_count = 3;  // bank b carries colour value bit 1 << b
inline constexpr int big_font_glyph_count = 60;
inline constexpr int big_font_first_code = 32;  // the space; the last code is 91, '['
inline constexpr int big_glyph_size = 32;       // pixels, both across and down
inline constexpr int big_glyph_row_bytes = big_glyph_size / 8;
static_assert(big_glyph_bytes == big_glyph_size * big_glyph_row_bytes);
static_assert(big_font_size == big_font_bank_count * big_font_glyph_count * big_glyph_bytes);
inline constexpr int big_font_colour_count = 8;

// Colour value v (0..7) as it shows on screen, 0x00RRGGBB; value 0 is the black background.
inline constexpr std::array<uint32_t, big_font_colour_count> big_font_colours = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA};

// The file's bytes, in file order: bank, glyph, row (top first), byte (bit 7 leftmost).
struct BigFont {
  uint8_t banks[big_font_bank_count][big_font_glyph_count][big_glyph_size][big_glyph_row_bytes];
};

// Colour value 0..7 of pixel (column, row) of glyph g: the sum of its three bank bits.
int glyph_pixel(const BigFont& font, int glyph, int row, int column);
// Sets the pixel's three bank bits from colour value `value` (0..7).
void set_glyph_pixel(BigFont& font, int glyph, int row, int column, int value);
// A whole row of a glyph at once, for drawing and reading sheets: colour values, leftmost first.
using GlyphRow = std::array<uint8_t, big_glyph_size>;
GlyphRow glyph_row(const BigFont& font, int glyph, int row);
void set_glyph_row(BigFont& font, int glyph, int row, const GlyphRow& values);
// True when every pixel of the glyph is colour 0.
bool glyph_is_blank(const BigFont& font, int glyph);

// The font as the player reads a file: its first 23040 bytes, the rest of a shorter file zero.
BigFont big_font_from_bytes(std::span<const uint8_t> bytes);
// Exactly 23040 bytes, ready to be written as font32.fnt.
std::vector<uint8_t> big_font_to_bytes(const BigFont& font);

// A code's printable name for messages: 65 'A'.
std::string describe_big_font_code(int code);

}  // namespace retrace::kit
