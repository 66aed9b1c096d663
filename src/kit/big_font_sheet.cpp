#include "kit/big_font_sheet.h"

#include <algorithm>
#include <cstdio>

namespace retrace::kit {
namespace {

std::string hex_colour(uint32_t rgb) {
  char text[8];
  std::snprintf(text, sizeof text, "#%06X", static_cast<unsigned>(rgb & 0xFFFFFF));
  return text;
}

int colour_value_of(uint32_t rgb) {
  const auto found = std::find(big_font_colours.begin(), big_font_colours.end(), rgb & 0xFFFFFF);
  return found == big_font_colours.end() ? -1 : static_cast<int>(found - big_font_colours.begin());
}

std::string allowed_colours() {
  std::string list;
  for (uint32_t rgb : big_font_colours) {
    if (!list.empty()) list += ' ';
    list += hex_colour(rgb);
  }
  return list;
}

std::string where(int x, int y, int glyph, int row, int column) {
  return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") in the glyph of code " +
         describe_big_font_code(big_font_first_code + glyph) + ", its row " + std::to_string(row) +
         " column " + std::to_string(column);
}

}  // namespace

platform::Picture draw_font_sheet(const BigFont& font, int scale) {
  scale = std::clamp(scale, 1, largest_sheet_scale);
  platform::Picture sheet;
  sheet.width = sheet_width * scale;
  sheet.height = sheet_height * scale;
  sheet.pixels.assign(static_cast<size_t>(sheet.width) * sheet.height, sheet_gutter_colour);
  for (int glyph = 0; glyph < big_font_glyph_count; ++glyph) {
    const int cell_x = sheet_gutter + sheet_cell_pitch * (glyph % sheet_columns);
    const int cell_y = sheet_gutter + sheet_cell_pitch * (glyph / sheet_columns);
    for (int row = 0; row < big_glyph_size; ++row) {
      for (int column = 0; column < big_glyph_size; ++column) {
        const uint32_t rgb = big_font_colours[glyph_pixel(font, glyph, row, column)];
        for (int dy = 0; dy < scale; ++dy) {
          const int y = (cell_y + row) * scale + dy;
          std::fill_n(sheet.pixels.begin() + static_cast<ptrdiff_t>(y) * sheet.width +
                          (cell_x + column) * scale,
                      scale, rgb);
        }
      }
    }
  }
  return sheet;
}

bool read_font_sheet(const platform::Picture& sheet, BigFont& font, std::string& error) {
  const int scale = sheet.width / sheet_width;
  if (scale < 1 || scale > largest_sheet_scale || sheet.width != sheet_width * scale ||
      sheet.height != sheet_height * scale ||
      sheet.pixels.size() != static_cast<size_t>(sheet.width) * sheet.height) {
    error = "the picture is " + std::to_string(sheet.width) + "x" + std::to_string(sheet.height) +
            "; a font sheet is " + std::to_string(sheet_width) + "x" +
            std::to_string(sheet_height) + " (or that times a whole factor up to " +
            std::to_string(largest_sheet_scale) + ", e.g. " + std::to_string(sheet_width * 2) +
            "x" + std::to_string(sheet_height * 2) + ")";
    return false;
  }
  BigFont read{};
  for (int glyph = 0; glyph < big_font_glyph_count; ++glyph) {
    const int cell_x = sheet_gutter + sheet_cell_pitch * (glyph % sheet_columns);
    const int cell_y = sheet_gutter + sheet_cell_pitch * (glyph / sheet_columns);
    for (int row = 0; row < big_glyph_size; ++row) {
      for (int column = 0; column < big_glyph_size; ++column) {
        const int block_x = (cell_x + column) * scale;
        const int block_y = (cell_y + row) * scale;
        const uint32_t block_rgb =
            sheet.pixels[static_cast<size_t>(block_y) * sheet.width + block_x] & 0xFFFFFF;
        const int value = colour_value_of(block_rgb);
        if (value < 0) {
          error = where(block_x, block_y, glyph, row, column) + " is " + hex_colour(block_rgb) +
                  ", which is not one of the eight letter colours (" + allowed_colours() + ")";
          return false;
        }
        for (int dy = 0; dy < scale; ++dy) {
          for (int dx = 0; dx < scale; ++dx) {
            const uint32_t rgb =
                sheet.pixels[static_cast<size_t>(block_y + dy) * sheet.width + block_x + dx] &
                0xFFFFFF;
            if (rgb != block_rgb) {
              error = where(block_x + dx, block_y + dy, glyph, row, column) + " is " +
                      hex_colour(rgb) + " but its " + std::to_string(scale) + "x" +
                      std::to_string(scale) + " block starts with " + hex_colour(block_rgb) +
                      "; at scale " + std::to_string(scale) +
                      " every font pixel must be a block of one colour";
              return false;
            }
          }
        }
        set_glyph_pixel(read, glyph, row, column, value);
      }
    }
  }
  font = read;
  return true;
}

}  // namespace retrace::kit
