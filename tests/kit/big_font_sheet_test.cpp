#include "kit/big_font_sheet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace retrace::kit {
namespace {

// A font with every colour value in every glyph, in a pattern no two glyphs share.
BigFont patterned_font() {
  BigFont font{};
  std::mt19937 random(1234);
  for (int glyph = 0; glyph < big_font_glyph_count; ++glyph) {
    for (int row = 0; row < big_glyph_size; ++row) {
      for (int column = 0; column < big_glyph_size; ++column) {
        set_glyph_pixel(font, glyph, row, column, static_cast<int>(random() % 8));
      }
    }
  }
  return font;
}

uint32_t& pixel(platform::Picture& image, int x, int y) {
  return image.pixels[static_cast<size_t>(y) * image.width + x];
}

TEST(FontSheet, CellOfGlyphGStartsWhereTheLayoutSays) {
  BigFont font{};
  set_glyph_pixel(font, 0, 0, 0, 7);     // the space, top left
  set_glyph_pixel(font, 33, 31, 31, 6);  // 'A' (column 3, row 3), bottom right
  set_glyph_pixel(font, 59, 0, 0, 1);    // '[' (column 9, row 5), top left
  const platform::Picture sheet = draw_font_sheet(font);
  ASSERT_EQ(sheet.width, 342);
  ASSERT_EQ(sheet.height, 206);
  auto at = [&](int x, int y) { return sheet.pixels[static_cast<size_t>(y) * sheet.width + x]; };
  EXPECT_EQ(at(2, 2), 0xAAAAAAu);
  EXPECT_EQ(at(2 + 34 * 3 + 31, 2 + 34 * 3 + 31), 0xAA5500u);
  EXPECT_EQ(at(2 + 34 * 9, 2 + 34 * 5), 0x0000AAu);
  EXPECT_EQ(at(3, 2), 0x000000u);
  EXPECT_EQ(at(0, 0), sheet_gutter_colour);
  EXPECT_EQ(at(34, 100), sheet_gutter_colour);  // between columns 0 and 1
  EXPECT_EQ(at(341, 205), sheet_gutter_colour);
}

TEST(FontSheet, RoundTripsAtEveryScale) {
  const BigFont font = patterned_font();
  for (int scale : {1, 2, 3, 16}) {
    SCOPED_TRACE(testing::Message() << "scale " << scale);
    const platform::Picture sheet = draw_font_sheet(font, scale);
    ASSERT_EQ(sheet.width, 342 * scale);
    BigFont read{};
    std::string error;
    ASSERT_TRUE(read_font_sheet(sheet, read, error)) << error;
    EXPECT_EQ(big_font_to_bytes(read), big_font_to_bytes(font));
    EXPECT_EQ(draw_font_sheet(read, scale).pixels, sheet.pixels);
  }
}

TEST(FontSheet, GutterIsNotRead) {
  const BigFont font = patterned_font();
  platform::Picture sheet = draw_font_sheet(font);
  for (int x = 0; x < sheet.width; ++x) pixel(sheet, x, 35) = 0x123456;  // gutter row under row 0
  for (int y = 0; y < sheet.height; ++y) pixel(sheet, 0, y) = 0xFFFFFF;
  BigFont read{};
  std::string error;
  ASSERT_TRUE(read_font_sheet(sheet, read, error)) << error;
  EXPECT_EQ(big_font_to_bytes(read), big_font_to_bytes(font));
}

struct StrayCase {
  int scale, x, y;
  uint32_t colour;
  const char* expected;  // parts of the message
};

TEST(FontSheet, StrayColourIsRefusedWithItsPositionAndGlyph) {
  const StrayCase cases[] = {
      // 'A' is glyph 33, at cell column 3, row 3: its cell starts at (104, 104).
      {1, 104 + 5, 104 + 7, 0xFFFFFF,
       "pixel (109, 111) in the glyph of code 65 'A', its row 7 column 5 is #FFFFFF"},
      {1, 2, 2, 0x0000AB,
       "pixel (2, 2) in the glyph of code 32 (space), its row 0 column 0 is #0000AB"},
      {1, 341 - 2, 205 - 2, 0x555555, "glyph of code 91 '[', its row 31 column 31 is #555555"},
      // At scale 2 a whole block of a wrong colour is named by its first pixel ...
      {2, 2 * (104 + 5), 2 * (104 + 7), 0x808080, "pixel (218, 222) in the glyph of code 65 'A'"},
      // ... and one odd pixel inside a block by its own position.
      {2, 2 * (104 + 5) + 1, 2 * (104 + 7) + 1, 0x0000AA,
       "pixel (219, 223) in the glyph of code 65 'A'"},
  };
  for (const StrayCase& c : cases) {
    SCOPED_TRACE(c.expected);
    platform::Picture sheet = draw_font_sheet(BigFont{}, c.scale);
    pixel(sheet, c.x, c.y) = c.colour;
    BigFont read = patterned_font();
    const std::vector<uint8_t> before = big_font_to_bytes(read);
    std::string error;
    EXPECT_FALSE(read_font_sheet(sheet, read, error));
    EXPECT_NE(error.find(c.expected), std::string::npos) << error;
    EXPECT_EQ(big_font_to_bytes(read), before) << "a refused sheet must leave the font alone";
  }
}

TEST(FontSheet, SnapMapsAntiAliasedPixelsToTheNearestColour) {
  const BigFont font = patterned_font();
  for (int scale : {1, 3}) {
    SCOPED_TRACE(scale);
    platform::Picture sheet = draw_font_sheet(font, scale);
    // What a paint program's soft brush leaves: colours a little off the eight, and at scale 3
    // single pixels of a block in a neighbour's colour.
    std::mt19937 random(99);
    int touched = 0, off_palette = 0;
    for (uint32_t& rgb : sheet.pixels) {
      if (rgb == sheet_gutter_colour || random() % 7 != 0) continue;
      const int r = static_cast<int>((rgb >> 16) & 0xFF), g = static_cast<int>((rgb >> 8) & 0xFF),
                b = static_cast<int>(rgb & 0xFF);
      auto nudge = [&random](int c) {
        return std::clamp(c + static_cast<int>(random() % 25) - 12, 0, 255);
      };
      rgb = static_cast<uint32_t>(nudge(r) << 16 | nudge(g) << 8 | nudge(b));
      ++touched;
      off_palette += std::find(big_font_colours.begin(), big_font_colours.end(), rgb) ==
                     big_font_colours.end();
    }
    if (scale == 3) {
      pixel(sheet, 2 * 3 + 1, 2 * 3 + 1) = 0xAAAAAA;  // one pixel of the space's first block
      ++touched;
    }
    BigFont read{};
    std::string error;
    EXPECT_FALSE(read_font_sheet(sheet, read, error));
    // Every one is counted, the first five named.
    EXPECT_EQ(error.find(std::to_string(off_palette) +
                         " cell pixels are not one of the eight letter colours"),
              0u)
        << error;
    EXPECT_NE(error.find("; ...; add --snap"), std::string::npos) << error;
    size_t named = 0;
    for (size_t at = error.find("; pixel ("); at != std::string::npos;
         at = error.find("; pixel (", at + 1)) {
      ++named;
    }
    EXPECT_EQ(named, 4u) << error;
    SheetReadReport report;
    ASSERT_TRUE(read_font_sheet(sheet, read, error, {.snap = true}, &report)) << error;
    EXPECT_EQ(big_font_to_bytes(read), big_font_to_bytes(font));
    EXPECT_GT(report.snapped_pixels, 0);
    EXPECT_LE(report.snapped_pixels, touched);
  }
}

TEST(FontSheet, WrongSizeIsRefused) {
  const std::pair<int, int> sizes[] = {{0, 0},     {341, 206},           {342, 207}, {684, 206},
                                       {343, 206}, {342 * 17, 206 * 17}, {100, 100}};
  for (const auto& [width, height] : sizes) {
    platform::Picture sheet;
    sheet.width = width;
    sheet.height = height;
    sheet.pixels.assign(static_cast<size_t>(width) * height, 0);
    BigFont read{};
    std::string error;
    EXPECT_FALSE(read_font_sheet(sheet, read, error)) << width << "x" << height;
    EXPECT_NE(error.find("342x206"), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace retrace::kit
