#pragma once
// A big font as a picture to look at or paint: the font sheet.
//
// The sheet is a grid of 10 columns and 6 rows of 32x32 cells, the glyphs of codes 32 to 91 in
// reading order (space ! " # $ % & ' ( ) in the top row, R S T U V W X Y Z [ in the bottom one).
// Every cell is surrounded by a gutter 2 pixels wide in a grey (#555555) that is none of the
// eight letter colours, so at scale 1 the sheet is 342x206 and the cell of glyph g starts at
// x = 2 + 34 * (g % 10), y = 2 + 34 * (g / 10). Every cell pixel is one of the eight colours;
// the gutter is not read back. A sheet may be scaled up by a whole factor (each font pixel a
// square block of one colour); the factor is told from the picture's size when it is read.
#include <cstdint>
#include <string>

#include "check/big_font.h"
#include "files/png_io.h"

namespace retrace::kit {

inline constexpr int sheet_columns = 10;
inline constexpr int sheet_rows = 6;
inline constexpr int sheet_gutter = 2;
inline constexpr int sheet_cell_pitch = big_glyph_size + sheet_gutter;
inline constexpr int sheet_width = sheet_columns * sheet_cell_pitch + sheet_gutter;  // 342
inline constexpr int sheet_height = sheet_rows * sheet_cell_pitch + sheet_gutter;    // 206
inline constexpr uint32_t sheet_gutter_colour = 0x555555;
inline constexpr int largest_sheet_scale = 16;

static_assert(sheet_columns * sheet_rows == big_font_glyph_count);

// The sheet of `font`, each font pixel drawn as a scale x scale block (scale 1..16).
platform::Picture draw_font_sheet(const BigFont& font, int scale = 1);

struct SheetReadOptions {
  // Map every cell pixel to the nearest of the eight colours (as the eye sees colours), and each
  // block of a scaled sheet to the colour most of its pixels are nearest to: for anti-aliased or
  // stray pixels that paint programs leave.
  bool snap = false;
};

struct SheetReadReport {
  int snapped_pixels = 0;  // pixels whose colour --snap changed
};

// Reads a sheet back. Refuses, saying where and why, a picture of the wrong size or, without
// snap, one with cell pixels that are not one of the eight colours (it counts them and names the
// first few) or, when scaled, not the colour of their block.
bool read_font_sheet(const platform::Picture& sheet, BigFont& font, std::string& error,
                     const SheetReadOptions& options = {}, SheetReadReport* report = nullptr);

}  // namespace retrace::kit
