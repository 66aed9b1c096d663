#include "check/big_font.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/font_file_cases.h"

namespace retrace::kit {
namespace {

size_t file_offset(int bank, int glyph, int row, int column) {
  return static_cast<size_t>(bank) * big_font_bank_size +
         static_cast<size_t>(glyph) * big_glyph_bytes + row * big_glyph_row_bytes + column / 8;
}

struct PixelCase {
  int glyph, row, column, value;
};

// A pixel set through the record must land on exactly the bits the player reads: one bit per bank
// whose colour bit is set, bit 7 of the byte the leftmost of its eight pixels.
TEST(BigFontLayout, PixelLandsOnItsBankByteAndBit) {
  const PixelCase cases[] = {
      {0, 0, 0, 1},    {0, 0, 0, 7},   {1, 0, 7, 2},    {2, 5, 8, 4},    {33, 31, 31, 5},
      {59, 31, 31, 7}, {59, 0, 24, 6}, {10, 17, 15, 3}, {45, 16, 16, 1},
  };
  for (const PixelCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "glyph " << c.glyph << " row " << c.row << " column "
                                    << c.column << " value " << c.value);
    BigFont font{};
    set_glyph_pixel(font, c.glyph, c.row, c.column, c.value);
    const std::vector<uint8_t> bytes = big_font_to_bytes(font);
    ASSERT_EQ(bytes.size(), static_cast<size_t>(big_font_size));
    std::vector<uint8_t> expected(big_font_size, 0);
    for (int bank = 0; bank < big_font_bank_count; ++bank) {
      if (c.value & (1 << bank)) {
        expected[file_offset(bank, c.glyph, c.row, c.column)] =
            static_cast<uint8_t>(0x80 >> (c.column % 8));
      }
    }
    EXPECT_EQ(bytes, expected);
    EXPECT_EQ(glyph_pixel(font, c.glyph, c.row, c.column), c.value);
  }
}

TEST(BigFontLayout, BankBitsSumToTheColourValue) {
  std::vector<uint8_t> bytes(big_font_size, 0);
  bytes[file_offset(0, 40, 3, 9)] = 0x40;  // glyph 40 ('H'), row 3, pixel 9: value 1
  bytes[file_offset(2, 40, 3, 9)] = 0x40;  // and value 4
  bytes[file_offset(1, 40, 3, 8)] = 0x80;  // its left neighbour: value 2
  const BigFont font = big_font_from_bytes(bytes);
  EXPECT_EQ(glyph_pixel(font, 40, 3, 9), 5);
  EXPECT_EQ(glyph_pixel(font, 40, 3, 8), 2);
  EXPECT_EQ(glyph_pixel(font, 40, 3, 10), 0);
  EXPECT_EQ(glyph_pixel(font, 41, 3, 9), 0);
}

TEST(BigFontLayout, OverwritingAPixelClearsTheBanksItNoLongerUses) {
  BigFont font{};
  set_glyph_pixel(font, 7, 12, 20, 7);
  set_glyph_pixel(font, 7, 12, 21, 7);
  set_glyph_pixel(font, 7, 12, 20, 2);
  EXPECT_EQ(glyph_pixel(font, 7, 12, 20), 2);
  EXPECT_EQ(glyph_pixel(font, 7, 12, 21), 7);
  set_glyph_pixel(font, 7, 12, 20, 0);
  set_glyph_pixel(font, 7, 12, 21, 0);
  EXPECT_TRUE(glyph_is_blank(font, 7));
}

// A row read or written at once is the row's pixels one by one: every column and every value, in
// a row whose neighbours (above, below, in the other glyphs) stay as they were.
TEST(BigFontLayout, WholeRowsAgreeWithSinglePixels) {
  std::vector<uint8_t> noise(big_font_size);
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<uint8_t>(i * 37 + (i >> 7));
  const BigFont before = big_font_from_bytes(noise);
  GlyphRow row{};
  for (int column = 0; column < big_glyph_size; ++column) {
    row[column] = static_cast<uint8_t>((column * 5 + column / 8) % big_font_colour_count);
  }
  BigFont by_row = before, by_pixel = before;
  set_glyph_row(by_row, 33, 17, row);
  for (int column = 0; column < big_glyph_size; ++column) {
    set_glyph_pixel(by_pixel, 33, 17, column, row[column]);
  }
  EXPECT_EQ(big_font_to_bytes(by_row), big_font_to_bytes(by_pixel));
  EXPECT_EQ(glyph_row(by_row, 33, 17), row);
  for (const auto& [glyph, line] : {std::pair{33, 16}, {33, 18}, {32, 17}, {59, 31}, {0, 0}}) {
    GlyphRow pixels{};
    for (int column = 0; column < big_glyph_size; ++column) {
      pixels[column] = static_cast<uint8_t>(glyph_pixel(before, glyph, line, column));
    }
    EXPECT_EQ(glyph_row(before, glyph, line), pixels) << glyph << " row " << line;
  }
}

// The player reads 23040 bytes and never looks at the count: what a short file lacks stays zero,
// what a long one has beyond is never seen. The table is the one the program's loader runs too.
TEST(BigFontLoad, ReadsFilesOfAnyLengthAsThePlayerDoes) {
  for (const test_support::FontFileCase& c : test_support::font_file_cases()) {
    SCOPED_TRACE(testing::Message() << c.length << " bytes");
    const std::vector<uint8_t> saved = big_font_to_bytes(big_font_from_bytes(c.file));
    ASSERT_EQ(saved.size(), static_cast<size_t>(big_font_size));
    for (size_t i = 0; i < saved.size(); ++i) ASSERT_EQ(saved[i], c.held[i]) << "byte " << i;
  }
}

TEST(BigFontLoad, ShortFileLeavesTheMissingRowsBlank) {
  // Half of bank 0's first glyph: rows 0..15 only.
  const std::vector<uint8_t> file(64, 0xFF);
  const BigFont font = big_font_from_bytes(file);
  EXPECT_EQ(glyph_pixel(font, 0, 15, 31), 1);
  EXPECT_EQ(glyph_pixel(font, 0, 16, 0), 0);
  EXPECT_TRUE(glyph_is_blank(font, 1));
}

}  // namespace
}  // namespace retrace::kit
