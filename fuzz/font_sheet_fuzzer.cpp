// The font sheet on hostile pictures: the sheet of a font from the input, at a scale the input
// picks, with pixels the input paints over it (letter colours, colours near them, the gutter's),
// or a picture of a size no sheet has; read back with or without snapping. A sheet that reads
// back gives every block left unpainted exactly as drawn, and at scale 1 every painted pixel as
// its colour (snapped: its nearest letter colour); a refusal says why and only comes from a
// painted pixel off the letter colours or, scaled, off its block's colour.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "check/big_font.h"
#include "kit/big_font_sheet.h"
#include "kit/picture_codec.h"

namespace {

using namespace retrace;
using namespace retrace::kit;

constexpr size_t header_bytes = 2;  // options, number of painted pixels
constexpr size_t paint_bytes = 6;   // x, y (16 bits each), colour, change
constexpr size_t most_paints = 16;

struct Paint {
  int x, y;
  uint32_t rgb;
};

int read_u16(const uint8_t* at) {
  return at[0] | at[1] << 8;
}

// A letter colour, the gutter's, or one of them with a channel's bits changed.
uint32_t paint_colour(uint8_t choice, uint8_t change) {
  const uint32_t base = (choice & 8) ? sheet_gutter_colour : big_font_colours[choice & 7];
  if (!(choice & 0x80)) return base;
  return base ^ (uint32_t{change} << (8 * ((choice >> 4) % 3)));
}

struct Cell {
  int glyph, row, column;
};

// The glyph pixel under sheet pixel (x, y), if it lies in a cell rather than a gutter.
bool cell_at(int x, int y, int scale, Cell& cell) {
  const int fx = x / scale, fy = y / scale;
  const int across = (fx - sheet_gutter) % sheet_cell_pitch;
  const int down = (fy - sheet_gutter) % sheet_cell_pitch;
  if (fx < sheet_gutter || fy < sheet_gutter || across >= big_glyph_size ||
      down >= big_glyph_size) {
    return false;
  }
  cell = {(fy - sheet_gutter) / sheet_cell_pitch * sheet_columns +
              (fx - sheet_gutter) / sheet_cell_pitch,
          down, across};
  return cell.glyph < big_font_glyph_count;
}

int colour_value(uint32_t rgb) {
  for (int value = 0; value < big_font_colour_count; ++value) {
    if (big_font_colours[value] == (rgb & 0xFFFFFF)) return value;
  }
  return -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < header_bytes) return 0;
  const bool snap = data[0] & 1;
  // Mostly the plain sheet: a scaled one costs the square of its scale, and every scale past 1
  // takes the same paths.
  const int scale = (data[0] >> 1 & 7) == 7 ? 2 : 1;
  const bool misfit = (data[0] & 0x30) == 0x30;
  const size_t paint_count =
      std::min<size_t>(data[1] % (most_paints + 1), (size - header_bytes) / paint_bytes);
  const uint8_t* const paints_at = data + header_bytes;
  const size_t font_start = header_bytes + paint_count * paint_bytes;
  const BigFont font = big_font_from_bytes({data + font_start, size - font_start});
  BigFont read{};
  std::string error;

  if (misfit) {
    // A picture of a size no sheet has: refused for its size alone.
    platform::Picture picture;
    picture.width = std::max(0, sheet_width * scale + static_cast<int8_t>(data[1]));
    picture.height =
        sheet_height * scale + (paint_count > 0 ? static_cast<int8_t>(paints_at[0]) : 0);
    picture.height = std::max(0, picture.height);
    if (picture.width % sheet_width == 0 &&
        picture.height == picture.width / sheet_width * sheet_height) {
      return 0;  // happens to be a sheet's size after all
    }
    picture.pixels.assign(static_cast<size_t>(picture.width) * picture.height, 0);
    if (read_font_sheet(picture, read, error, {.snap = snap}) || error.empty()) std::abort();
    return 0;
  }

  platform::Picture sheet = draw_font_sheet(font, scale);
  std::vector<Paint> paints;
  for (size_t i = 0; i < paint_count; ++i) {
    const uint8_t* p = paints_at + i * paint_bytes;
    const Paint paint{read_u16(p) % sheet.width, read_u16(p + 2) % sheet.height,
                      paint_colour(p[4], p[5])};
    sheet.pixels[static_cast<size_t>(paint.y) * sheet.width + paint.x] = paint.rgb;
    paints.push_back(paint);
  }

  // What each painted block must read back as, where that is known; the rest as drawn.
  BigFont expected = font;
  std::vector<Cell> painted;
  std::vector<size_t> off_colour;  // painted cell pixels off the letter colours, where they lie
  bool refusable = false;          // such a pixel, or one off its block's colour
  for (const Paint& paint : paints) {
    Cell cell;
    if (!cell_at(paint.x, paint.y, scale, cell)) continue;
    painted.push_back(cell);
    const size_t at = static_cast<size_t>(paint.y) * sheet.width + paint.x;
    const uint32_t now = sheet.pixels[at];
    if (colour_value(now) < 0) off_colour.push_back(at);
    refusable = refusable || colour_value(now) < 0 || scale > 1;
    if (scale == 1) {
      const int value = snap ? nearest_picture_colour(now) : colour_value(now);
      if (value >= 0) set_glyph_pixel(expected, cell.glyph, cell.row, cell.column, value);
    }
  }

  error.clear();
  SheetReadReport report;
  if (!read_font_sheet(sheet, read, error, {.snap = snap}, &report)) {
    if (error.empty() || snap || !refusable) std::abort();
    return 0;
  }
  if (scale > 1) {
    // How a painted block of a scaled sheet reads depends on all of its pixels: take it as read.
    for (const Cell& c : painted) {
      set_glyph_pixel(expected, c.glyph, c.row, c.column,
                      glyph_pixel(read, c.glyph, c.row, c.column));
    }
  }
  if (big_font_to_bytes(read) != big_font_to_bytes(expected)) std::abort();
  // Snapping changes exactly the pixels off the letter colours (at scale 1, one a block).
  std::sort(off_colour.begin(), off_colour.end());
  const auto changed = std::unique(off_colour.begin(), off_colour.end()) - off_colour.begin();
  if (!snap && report.snapped_pixels != 0) std::abort();
  if (snap && scale == 1 && report.snapped_pixels != changed) std::abort();
  return 0;
}
