#include "platform/bios/rom_font.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <string>

namespace retrace::platform {
namespace {

constexpr int first_printable = 32;
constexpr int last_printable = 126;
constexpr int cap_top_row = 0;
constexpr int x_height_top_row = 2;
constexpr int baseline_row = 6;
constexpr int descender_row = 7;
constexpr uint8_t spacing_column_bit = 0x01;  // column 7, the rightmost

using Glyph = std::array<uint8_t, rom_font_glyph_rows>;

Glyph glyph_of(int code) {
  Glyph glyph{};
  for (int row = 0; row < rom_font_glyph_rows; ++row) {
    glyph[row] = builtin_rom_font()[code * rom_font_glyph_rows + row];
  }
  return glyph;
}

int pixel_count(const Glyph& glyph) {
  int count = 0;
  for (uint8_t bits : glyph) count += std::popcount(bits);
  return count;
}

int pixel_difference(int a, int b) {
  const Glyph ga = glyph_of(a);
  const Glyph gb = glyph_of(b);
  int count = 0;
  for (int row = 0; row < rom_font_glyph_rows; ++row)
    count += std::popcount(uint8_t(ga[row] ^ gb[row]));
  return count;
}

int top_row(int code) {
  const Glyph glyph = glyph_of(code);
  for (int row = 0; row < rom_font_glyph_rows; ++row) {
    if (glyph[row] != 0) return row;
  }
  return -1;
}

int bottom_row(int code) {
  const Glyph glyph = glyph_of(code);
  for (int row = rom_font_glyph_rows - 1; row >= 0; --row) {
    if (glyph[row] != 0) return row;
  }
  return -1;
}

std::string describe(int code) {
  return "code " + std::to_string(code) + " '" + char(code) + "'";
}

TEST(RomFont, BlankWhereNothingIsToBeShown) {
  EXPECT_EQ(pixel_count(glyph_of(0)), 0) << "code 0";
  EXPECT_EQ(pixel_count(glyph_of(' ')), 0) << "space";
}

TEST(RomFont, EveryPrintableGlyphBesideSpaceHasPixels) {
  for (int code = first_printable + 1; code <= last_printable; ++code) {
    EXPECT_GT(pixel_count(glyph_of(code)), 0) << describe(code);
  }
}

// A single pixel is all that would tell two glyphs apart, and the wave line's moving picture
// behind them hides that easily, so no two printable glyphs may be that close (or equal).
TEST(RomFont, PrintableGlyphsDifferInMoreThanOnePixel) {
  for (int a = first_printable; a <= last_printable; ++a) {
    for (int b = a + 1; b <= last_printable; ++b) {
      EXPECT_GT(pixel_difference(a, b), 1) << describe(a) << " and " << describe(b);
    }
  }
}

TEST(RomFont, ConfusablePairsAreToldApart) {
  struct Pair {
    char a, b;
  };
  // Each pair is told apart by a detail of its own (zero's slash, the one's flag and foot, the
  // serifs of I, the tail of l, the flat top of 5, the diagonal of Z, the spine of B, the comma's
  // tail); a drawing that loses the detail leaves the two a pixel or less apart.
  constexpr Pair pairs[] = {{'0', 'O'}, {'1', 'l'}, {'1', 'I'}, {'l', 'I'}, {'5', 'S'},
                            {'2', 'Z'}, {'8', 'B'}, {',', '.'}, {';', ':'}, {'\'', '`'},
                            {'l', '|'}, {'I', '|'}, {'1', '|'}};
  for (const Pair& pair : pairs) {
    EXPECT_GT(pixel_difference(pair.a, pair.b), 1)
        << describe(pair.a) << " and " << describe(pair.b);
  }
}

TEST(RomFont, OnlyDescendersReachTheBottomRow) {
  for (char letter : std::string("gjpqy")) {
    EXPECT_EQ(bottom_row(letter), descender_row) << describe(letter);
  }
  const std::string sits_on_baseline = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefhiklmnorstuvwxz0123456789";
  for (char c : sits_on_baseline) {
    EXPECT_EQ(bottom_row(c), baseline_row) << describe(c);
  }
}

TEST(RomFont, CapitalsAndDigitsShareTheCapHeight) {
  for (char c : std::string("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789bdhkl")) {
    EXPECT_EQ(top_row(c), cap_top_row) << describe(c);
  }
}

TEST(RomFont, LowerCaseShareTheXHeight) {
  for (char c : std::string("acegmnopqrsuvwxyz")) {
    EXPECT_EQ(top_row(c), x_height_top_row) << describe(c);
  }
}

// Doubled in width, neighbouring cells of the wave line touch: the empty right column is the
// only gap between two letters.
TEST(RomFont, RightmostColumnStaysEmptyForSpacing) {
  for (int code = first_printable; code <= last_printable; ++code) {
    for (uint8_t bits : glyph_of(code)) {
      EXPECT_EQ(bits & spacing_column_bit, 0) << describe(code);
    }
  }
}

}  // namespace
}  // namespace retrace::platform
