/*
 * Draws a set of characters from an outline font as 1-bit shapes that share one size and one
 * baseline. The outlines are measured at a fixed size for a first estimate, then the whole set is
 * drawn and thresholded at shrinking sizes until its ink fits the height. Letters still too wide
 * are redrawn squeezed sideways, and the results are copied into their cells. All steps share one
 * FreeType face, which keeps the size and transform last set on it: narrowing relies on the size
 * the fitting loop left behind, so the order of the steps matters.
 */
#include "kit/big_font_render.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace retrace::kit {
namespace {

// The size at which outlines are measured before the real size is worked out from them.
constexpr int measuring_pixel_size = 256;
// Hinting and thresholding move edges by a pixel or so; the size is refined this many times.
constexpr int size_fit_attempts = 12;
// Thresholding to whole pixels can leave a narrowed letter still too wide, so narrowing repeats up
// to this many times.
constexpr int narrowing_attempts = 8;
// Refusing smaller areas also keeps the factors (area_height - 0.5) / height and (area_width -
// 0.25) / width above zero.
constexpr int smallest_drawing_area = 8;
// A font whose letters are all flat slivers would ask for an absurd size; it gets this at most.
constexpr double largest_pixel_size = 4096;
constexpr int capital_h_glyph = 'H' - big_font_first_code;
// The widest letters are drawn at about one and a half cells before they are narrowed. An outline
// beyond this many pixels either way comes from a damaged font, and drawing it would take memory
// in proportion to its area.
constexpr double largest_outline_extent = 8 * big_glyph_size;

struct FreeTypeLibrary {
  FT_Library library = nullptr;
  ~FreeTypeLibrary() {
    if (library) FT_Done_FreeType(library);
  }
};

struct FreeTypeFace {
  FT_Face face = nullptr;
  ~FreeTypeFace() {
    if (face) FT_Done_Face(face);
  }
};

std::string describe_freetype_error(FT_Error error) {
  // FreeType's codes 80h..9Fh are the font's own tables or programs failing.
  constexpr FT_Error first_table_error = 0x80, last_table_error = 0x9F;
  switch (error) {
    case FT_Err_Unknown_File_Format:
      return "not a font file FreeType can read (or a cut-off one); give a .ttf or .otf font";
    case FT_Err_Invalid_File_Format:
    case FT_Err_Invalid_Table:
    case FT_Err_Invalid_Offset:
    case FT_Err_Array_Too_Large:
    case FT_Err_Invalid_Stream_Read:
    case FT_Err_Invalid_Stream_Seek:
      return "the font file is damaged or cut off";
    case FT_Err_Out_Of_Memory:
      return "out of memory";
    default:
      if (error >= first_table_error && error <= last_table_error) {
        return "the font file is damaged or incomplete (FreeType error " + std::to_string(error) +
               ")";
      }
      return "the font cannot be read (FreeType error " + std::to_string(error) + ")";
  }
}

// `drawn` includes a glyph that left no ink, such as a space. With `too_large` the outline's
// measurements stay filled in for the error message.
enum class Drawing { drawn, failed, too_large };

// A glyph as FreeType drew it, thresholded and cut to its ink.
struct DrawnGlyph {
  double outline_width = 0;  // in pixels, before drawing
  double outline_height = 0;
  int width = 0;
  int height = 0;
  int rows_above_baseline = 0;  // of its top ink row
  std::vector<uint8_t> ink;     // width * height, 1 where a pixel is set
  bool has_ink() const { return width > 0; }
  // Zero for a letter standing on the baseline, and negative for one that ends above it: a quote
  // mark 7 rows high whose top is 20 rows up gives 7 - 20 = -13.
  int rows_below_baseline() const { return height - rows_above_baseline; }
};

Drawing draw_glyph(FT_Face face, FT_UInt index, double narrowing, int threshold,
                   DrawnGlyph& drawn) {
  // FreeType takes 16.16 fixed point, so a narrowing of 0.75 becomes 49152. The vertical factor
  // stays at 0x10000, which is 1, so height and baseline are kept.
  FT_Matrix matrix{static_cast<FT_Fixed>(std::lround(narrowing * 65536.0)), 0, 0, 0x10000};
  FT_Set_Transform(face, &matrix, nullptr);
  // Clears what an earlier attempt drew, so the early returns below cannot leave old ink behind.
  drawn = DrawnGlyph{};
  // Embedded bitmaps are passed over because they come in fixed sizes and the transform does not
  // act on them.
  if (FT_Load_Glyph(face, index, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_LIGHT) != 0) {
    return Drawing::failed;
  }
  if (face->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
    FT_BBox box;
    FT_Outline_Get_CBox(&face->glyph->outline, &box);
    // Outline coordinates are in 64ths of a pixel. They become doubles before the subtraction so
    // that extreme values from a damaged font cannot overflow it.
    drawn.outline_width = (static_cast<double>(box.xMax) - static_cast<double>(box.xMin)) / 64;
    drawn.outline_height = (static_cast<double>(box.yMax) - static_cast<double>(box.yMin)) / 64;
    if (drawn.outline_width > largest_outline_extent ||
        drawn.outline_height > largest_outline_extent) {
      return Drawing::too_large;
    }
  }
  if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) return Drawing::failed;
  const FT_Bitmap& bitmap = face->glyph->bitmap;
  if (bitmap.rows == 0 || bitmap.width == 0) return Drawing::drawn;  // a space: nothing to draw
  if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY || !bitmap.buffer) return Drawing::failed;
  const int rows = static_cast<int>(bitmap.rows);
  const int columns = static_cast<int>(bitmap.width);
  auto covered = [&](int row, int column) {
    // `pitch` is the distance in bytes between rows and may exceed the width, so rows are stepped
    // by it. At a threshold of 128, coverage 128 sets the pixel and 127 does not.
    return bitmap.buffer[static_cast<ptrdiff_t>(row) * bitmap.pitch + column] >= threshold;
  };
  // The bounds start inside out, so the first covered pixel sets all four, and `bottom` is still
  // -1 if there was none.
  int top = rows, bottom = -1, left = columns, right = -1;
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      if (!covered(row, column)) continue;
      top = std::min(top, row);
      bottom = std::max(bottom, row);
      left = std::min(left, column);
      right = std::max(right, column);
    }
  }
  if (bottom < 0) return Drawing::drawn;  // only faint coverage: nothing reaches the threshold
  drawn.width = right - left + 1;
  drawn.height = bottom - top + 1;
  // bitmap_top counts rows from the baseline up to the bitmap's top, and faint rows cut off there
  // come away from it: 21 with one faint row leaves 20.
  drawn.rows_above_baseline = face->glyph->bitmap_top - top;
  drawn.ink.assign(static_cast<size_t>(drawn.width) * drawn.height, 0);
  for (int row = 0; row < drawn.height; ++row) {
    for (int column = 0; column < drawn.width; ++column) {
      drawn.ink[static_cast<size_t>(row) * drawn.width + column] =
          covered(top + row, left + column) ? 1 : 0;
    }
  }
  return Drawing::drawn;
}

std::string describe_oversized_outline(const std::string& font_path, int glyph,
                                       const DrawnGlyph& drawn) {
  const auto pixels = [](double extent) { return std::to_string(std::lround(extent)); };
  return font_path + ": the outline of " + describe_big_font_code(big_font_first_code + glyph) +
         " spans " + pixels(drawn.outline_width) + "x" + pixels(drawn.outline_height) +
         " pixels at the letters' size, far beyond the " + std::to_string(big_glyph_size) +
         "-pixel cell; the font is damaged";
}

// Union of the outlines' vertical extent at the measuring size, in pixels; 0 when nothing has ink.
double measure_outline_height(FT_Face face,
                              const std::array<FT_UInt, big_font_glyph_count>& index) {
  FT_Set_Transform(face, nullptr, nullptr);
  if (FT_Set_Pixel_Sizes(face, 0, measuring_pixel_size) != 0) return 0;
  FT_Pos highest = 0, lowest = 0;
  bool any = false;
  for (int glyph = 0; glyph < big_font_glyph_count; ++glyph) {
    if (index[glyph] == 0) continue;
    // Loaded without hinting, which would shift the outline to this size's pixel grid and make it
    // a poorer guide to other sizes.
    if (FT_Load_Glyph(face, index[glyph], FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING) != 0) continue;
    if (face->glyph->format != FT_GLYPH_FORMAT_OUTLINE || face->glyph->outline.n_points == 0) {
      continue;
    }
    FT_BBox box;
    FT_Outline_Get_CBox(&face->glyph->outline, &box);
    // The first outline sets both limits outright. Compared with the initial 0 instead, a set that
    // lies wholly above the baseline would be measured down to the baseline.
    highest = any ? std::max(highest, box.yMax) : box.yMax;
    lowest = any ? std::min(lowest, box.yMin) : box.yMin;
    any = true;
  }
  return any ? static_cast<double>(highest - lowest) / 64.0 : 0.0;
}

}  // namespace

bool render_glyph_shapes(const std::string& font_path, const ShapeOptions& options,
                         GlyphShapes& shapes, std::string& error) {
  // With a margin of 1 and no shadow the letters get 32 - 2 = 30 pixels; a shadow room of 2 leaves
  // 28. The height is cut by the same amount, as the shadow falls downwards too.
  const int area_width = big_glyph_size - 2 * options.margin - options.shadow_room;
  const int area_height = area_width;
  if (options.margin < 0 || options.shadow_room < 0 || area_width < smallest_drawing_area) {
    error = "the margin and shadow leave less than " + std::to_string(smallest_drawing_area) +
            " pixels for the letters; use a smaller margin or shadow offset";
    return false;
  }
  if (options.coverage_threshold < 1 || options.coverage_threshold > 255) {
    error = "the coverage threshold must lie between 1 and 255";
    return false;
  }
  std::error_code ec;
  // Asked first because opening a folder for reading succeeds on some systems. An error here
  // counts as "not a folder" and leaves the reporting to fopen.
  if (std::filesystem::is_directory(font_path, ec)) {
    error = "cannot read " + font_path + ": it is a folder";
    return false;
  }
  // The file is opened once just for errno, which gives a plainer reason than FreeType's own error
  // code.
  if (FILE* probe = std::fopen(font_path.c_str(), "rb")) {
    std::fclose(probe);
  } else {
    error = "cannot open " + font_path + ": " + std::strerror(errno);
    return false;
  }
  FreeTypeLibrary freetype;
  if (FT_Init_FreeType(&freetype.library) != 0) {
    error = "cannot start FreeType";
    return false;
  }
  // Declared after the library so that it is destroyed first: FT_Done_FreeType also frees faces
  // still open, and the face would then be released twice.
  FreeTypeFace font;
  if (const FT_Error failure = FT_New_Face(freetype.library, font_path.c_str(), 0, &font.face)) {
    error = font_path + ": " + describe_freetype_error(failure);
    return false;
  }
  FT_Face face = font.face;
  if (!FT_IS_SCALABLE(face)) {
    error = font_path + " is a bitmap font; use a TrueType or OpenType font with outlines";
    return false;
  }
  if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0) {
    error = font_path + " has no Unicode character map, so its letters cannot be found";
    return false;
  }

  // Failures up to here leave the caller's shapes alone; later ones leave them cleared or partly
  // filled.
  shapes = GlyphShapes{};
  std::array<FT_UInt, big_font_glyph_count> index{};
  for (int glyph = 0; glyph < big_font_glyph_count; ++glyph) {
    // A character the font lacks gets index 0, which the loops below skip.
    index[glyph] = FT_Get_Char_Index(face, static_cast<FT_ULong>(big_font_first_code + glyph));
  }

  const double outline_height = measure_outline_height(face, index);
  if (outline_height <= 0) {
    error = font_path + " draws none of the characters from space to '['";
    return false;
  }

  // Find the size at which the thresholded letters of the whole set fit the drawing area's height.
  std::array<DrawnGlyph, big_font_glyph_count> drawn;
  // Starts false, so codes without a glyph are never marked as drawn and end up in missing_codes.
  std::array<bool, big_font_glyph_count> drew{};
  // Height grows in proportion to size: outlines 192 pixels high at size 256 and an area of 30
  // give 256 * 30 / 192 = 40.
  double pixel_size =
      std::min(largest_pixel_size, measuring_pixel_size * area_height / outline_height);
  int above = 0, below = 0;
  for (int attempt = 0; attempt < size_fit_attempts; ++attempt) {
    FT_Set_Transform(face, nullptr, nullptr);
    // The size is in 64ths of a point, and at 72 dpi a point is a pixel, so 40 pixels are passed
    // as 2560. The floor of 64 is one pixel.
    if (FT_Set_Char_Size(face, 0, std::max<FT_F26Dot6>(64, std::lround(pixel_size * 64)), 72, 72) !=
        0) {
      error = font_path + ": cannot set the letters' size";
      return false;
    }
    above = 0;
    below = 0;
    for (int glyph = 0; glyph < big_font_glyph_count; ++glyph) {
      if (index[glyph] == 0) continue;
      const Drawing drawing =
          draw_glyph(face, index[glyph], 1.0, options.coverage_threshold, drawn[glyph]);
      if (drawing == Drawing::too_large) {
        error = describe_oversized_outline(font_path, glyph, drawn[glyph]);
        return false;
      }
      // One glyph that fails to draw does not stop the rest; it is reported as missing at the end.
      drew[glyph] = drawing == Drawing::drawn;
      if (!drew[glyph] || !drawn[glyph].has_ink()) continue;
      // The extremes are taken over the whole set because all letters share one baseline: the
      // tallest may be one letter and the deepest another.
      above = std::max(above, drawn[glyph].rows_above_baseline);
      below = std::max(below, drawn[glyph].rows_below_baseline());
    }
    const int height = above + below;
    if (height <= area_height) break;
    // Aiming half a pixel under the area makes the next round likelier to fit: 32 rows in an area
    // of 30 scale by 29.5 / 32, about 0.92. The size never grows again, so the set may end
    // slightly shorter than the area.
    pixel_size *= (area_height - 0.5) / height;
  }
  if (above + below == 0) {
    error = font_path + " draws nothing visible for any of the characters from space to '['";
    return false;
  }

  // Letters wider than the area (W, M, @) are drawn narrower, keeping their height and baseline.
  for (int glyph = 0; glyph < big_font_glyph_count; ++glyph) {
    if (!drew[glyph] || drawn[glyph].width <= area_width) continue;
    double narrowing = 1.0;
    for (int attempt = 0; attempt < narrowing_attempts && drawn[glyph].width > area_width;
         ++attempt) {
      // The factors multiply up because draw_glyph starts from the full-width outline each time. A
      // width of 36 in an area of 30 gives 29.75 / 36, about 0.83; if that still draws 31, it is
      // multiplied by 29.75 / 31.
      narrowing *= (area_width - 0.25) / drawn[glyph].width;
      drew[glyph] = draw_glyph(face, index[glyph], narrowing, options.coverage_threshold,
                               drawn[glyph]) == Drawing::drawn;
      if (!drew[glyph]) break;
    }
    shapes.narrowed_codes.push_back(big_font_first_code + glyph);
  }
  FT_Set_Transform(face, nullptr, nullptr);

  // Centres the set's ink in the area, an odd spare row going below. With margin 1, area 30, 21
  // rows above and 6 below, the top row is 1 + 3 / 2 = 2 and the baseline row 23.
  const int top_row = options.margin + (area_height - (above + below)) / 2;
  shapes.baseline_row = top_row + above;
  shapes.cap_top_row = top_row;
  for (int glyph = 0; glyph < big_font_glyph_count; ++glyph) {
    if (!drew[glyph]) {
      shapes.missing_codes.push_back(big_font_first_code + glyph);
      continue;
    }
    const DrawnGlyph& letter = drawn[glyph];
    const int first_row = shapes.baseline_row - letter.rows_above_baseline;
    // Centred by its ink, not by the font's own spacing, with the shadow's room kept free at the
    // right: a letter 10 wide with a shadow room of 2 starts at column (32 - 2 - 10) / 2 = 10.
    const int first_column = (big_glyph_size - options.shadow_room - letter.width) / 2;
    for (int row = 0; row < letter.height; ++row) {
      for (int column = 0; column < letter.width; ++column) {
        const int cell_row = first_row + row;
        const int cell_column = first_column + column;
        if (!letter.ink[static_cast<size_t>(row) * letter.width + column]) continue;
        // Ink can fall outside the cell if the fitting or narrowing rounds ran out first; it is
        // dropped, which also keeps the row index and the shift below in range.
        if (cell_row < 0 || cell_row >= big_glyph_size || cell_column < 0 ||
            cell_column >= big_glyph_size) {
          continue;
        }
        shapes.glyphs[glyph].rows[cell_row] |= 1u << (big_glyph_size - 1 - cell_column);
      }
    }
    // Replaces the tallest letter's row set above, so that a colour ramp starts at the capitals
    // even where a bracket reaches higher.
    if (glyph == capital_h_glyph && letter.has_ink()) shapes.cap_top_row = first_row;
  }
  return true;
}

}  // namespace retrace::kit
