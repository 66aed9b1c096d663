#include "kit/big_font_sheet.h"

#include <algorithm>
#include <cstdio>

#include "kit/colour_memo.h"
#include "kit/picture_codec.h"

namespace retrace::kit {
namespace {

static_assert(big_font_colours == picture_palette, "--snap takes the picture's nearest colours");

// How many pixels off the eight colours a refusal names.
constexpr size_t off_palette_listed = 5;

std::string hex_colour(uint32_t rgb) {
  char text[8];
  std::snprintf(text, sizeof text, "#%06X", static_cast<unsigned>(rgb & 0xFFFFFF));
  return text;
}

// Every channel of the eight colours is 00h, 55h or AAh, so the top two bits of the three
// channels tell them apart: they index a table, and one compare tells a letter colour from the
// rest. A sheet is read pixel by pixel, so this is the reader's inner step.
constexpr int colour_key(uint32_t rgb) {
  return static_cast<int>((rgb >> 22 & 3) << 4 | (rgb >> 14 & 3) << 2 | (rgb >> 6 & 3));
}
constexpr int colour_key_count = 64;
constexpr std::array<int8_t, colour_key_count> colour_value_by_key = [] {
  std::array<int8_t, colour_key_count> table{};
  table.fill(-1);
  for (int value = 0; value < big_font_colour_count; ++value) {
    table[colour_key(big_font_colours[value])] = static_cast<int8_t>(value);
  }
  return table;
}();
static_assert(std::count_if(colour_value_by_key.begin(), colour_value_by_key.end(),
                            [](int8_t value) { return value >= 0; }) == big_font_colour_count,
              "two letter colours share a key");

int colour_value_of(uint32_t rgb) {
  rgb &= 0xFFFFFF;
  const int value = colour_value_by_key[colour_key(rgb)];
  return value >= 0 && big_font_colours[value] == rgb ? value : -1;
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
      const GlyphRow values = glyph_row(font, glyph, row);
      // The row's first line of pixels, then its copies below for a scaled sheet.
      uint32_t* const line = sheet.pixels.data() +
                             static_cast<ptrdiff_t>((cell_y + row) * scale) * sheet.width +
                             cell_x * scale;
      uint32_t* pixel = line;
      for (const uint8_t value : values) pixel = std::fill_n(pixel, scale, big_font_colours[value]);
      for (int dy = 1; dy < scale; ++dy) {
        std::copy(line, pixel, line + static_cast<ptrdiff_t>(dy) * sheet.width);
      }
    }
  }
  return sheet;
}

bool read_font_sheet(const platform::Picture& sheet, BigFont& font, std::string& error,
                     const SheetReadOptions& options, SheetReadReport* report) {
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
  // The size is checked above; this is the reader's inner step, so it goes without a bounds check.
  const uint32_t* const pixels = sheet.pixels.data();
  auto rgb_at = [pixels, width = sheet.width](int x, int y) {
    return pixels[static_cast<size_t>(y) * width + x] & 0xFFFFFF;
  };
  BigFont read{};
  int snapped = 0;
  // Without --snap: every pixel off the eight colours is counted, the first few named.
  size_t off_palette = 0;
  std::string off_palette_list;
  std::string first_uneven_block;
  ColourMemo<uint8_t> nearest;
  for (int glyph = 0; glyph < big_font_glyph_count; ++glyph) {
    const int cell_x = sheet_gutter + sheet_cell_pitch * (glyph % sheet_columns);
    const int cell_y = sheet_gutter + sheet_cell_pitch * (glyph / sheet_columns);
    for (int row = 0; row < big_glyph_size; ++row) {
      GlyphRow values{};
      for (int column = 0; column < big_glyph_size; ++column) {
        const int block_x = (cell_x + column) * scale;
        const int block_y = (cell_y + row) * scale;
        if (options.snap) {
          // The block takes the colour most of its pixels are nearest to.
          std::array<int, big_font_colour_count> votes{};
          for (int dy = 0; dy < scale; ++dy) {
            for (int dx = 0; dx < scale; ++dx) {
              ++votes[nearest.get(rgb_at(block_x + dx, block_y + dy), nearest_picture_colour)];
            }
          }
          const int value =
              static_cast<int>(std::max_element(votes.begin(), votes.end()) - votes.begin());
          for (int dy = 0; dy < scale; ++dy) {
            for (int dx = 0; dx < scale; ++dx) {
              snapped += rgb_at(block_x + dx, block_y + dy) != big_font_colours[value];
            }
          }
          values[column] = static_cast<uint8_t>(value);
          continue;
        }
        const uint32_t block_rgb = rgb_at(block_x, block_y);
        const int value = colour_value_of(block_rgb);
        for (int dy = 0; dy < scale; ++dy) {
          for (int dx = 0; dx < scale; ++dx) {
            const uint32_t rgb = rgb_at(block_x + dx, block_y + dy);
            if ((rgb == block_rgb ? value : colour_value_of(rgb)) < 0) {
              if (off_palette++ < off_palette_listed) {
                off_palette_list += (off_palette_list.empty() ? "" : "; ") +
                                    where(block_x + dx, block_y + dy, glyph, row, column) + " is " +
                                    hex_colour(rgb);
              }
            } else if (rgb != block_rgb && value >= 0 && first_uneven_block.empty()) {
              first_uneven_block = where(block_x + dx, block_y + dy, glyph, row, column) + " is " +
                                   hex_colour(rgb) + " but its " + std::to_string(scale) + "x" +
                                   std::to_string(scale) + " block starts with " +
                                   hex_colour(block_rgb) + "; at scale " + std::to_string(scale) +
                                   " every font pixel must be a block of one colour";
            }
          }
        }
        if (value >= 0) values[column] = static_cast<uint8_t>(value);
      }
      set_glyph_row(read, glyph, row, values);
    }
  }
  if (off_palette > 0) {
    error = std::to_string(off_palette) +
            (off_palette == 1 ? " cell pixel is" : " cell pixels are") +
            " not one of the eight letter colours (" + allowed_colours() +
            "): " + off_palette_list + (off_palette > off_palette_listed ? "; ..." : "") +
            "; add --snap to map each to the nearest of the eight";
    return false;
  }
  if (!first_uneven_block.empty()) {
    error = first_uneven_block + " (--snap gives each block the colour most of it is nearest to)";
    return false;
  }
  if (report) report->snapped_pixels = snapped;
  font = read;
  return true;
}

}  // namespace retrace::kit
