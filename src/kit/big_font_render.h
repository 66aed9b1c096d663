#pragma once
// Making a big font from a TrueType or OpenType font: FreeType draws the 60 codes as 1-bit shapes
// in 32x32 cells, all at one size on one baseline, and a colour scheme then paints them.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "check/big_font.h"

namespace retrace::kit {

// One glyph's pixels: bit 31 of rows[r] is the leftmost pixel of row r.
struct GlyphShape {
  std::array<uint32_t, big_glyph_size> rows{};
  bool at(int row, int column) const {
    return row >= 0 && row < big_glyph_size && column >= 0 && column < big_glyph_size &&
           (rows[row] >> (big_glyph_size - 1 - column) & 1u);
  }
};

struct ShapeOptions {
  int margin = 1;                // free pixels kept on every side of the tallest and widest letters
  int coverage_threshold = 128;  // 1..255: anti-aliased coverage at or above it sets a pixel
  int shadow_room = 0;           // extra free pixels at the right and bottom, for a drop shadow
};

struct GlyphShapes {
  std::array<GlyphShape, big_font_glyph_count> glyphs{};
  int cap_top_row = 0;   // top row of the capitals ('H'), or of the tallest letter without one
  int baseline_row = 0;  // the first row below the baseline
  std::vector<int> missing_codes;   // codes the font has no glyph for; their cells are blank
  std::vector<int> narrowed_codes;  // codes drawn narrower than the rest so that they fit
};

// Draws the 60 codes of `font_path`. Fails, saying why, for a file FreeType cannot use as a
// scalable font, one without a Unicode character map, or one that draws none of the codes.
bool render_glyph_shapes(const std::string& font_path, const ShapeOptions& options,
                         GlyphShapes& shapes, std::string& error);

enum class ColourScheme {
  gradient,  // the letter's rows take the ramp's colours from top to bottom
  outline,   // the letter's edge in one colour, its inside in the ramp's colours
  shadow,    // the letter in the ramp's colours over a one-colour shadow down and to the right
};

struct ColourOptions {
  ColourScheme scheme = ColourScheme::gradient;
  std::vector<int> ramp;  // colour values 1..7, top to bottom, spread over the capitals' height
  int outline_colour = 7;
  int shadow_colour = 1;
  int shadow_offset = 2;  // pixels right and down; the shapes need as much shadow_room
};

// Paints the shapes into a font. Every shape pixel gets a colour value of 1..7.
BigFont colour_glyph_shapes(const GlyphShapes& shapes, const ColourOptions& options);

struct NamedRamp {
  std::string_view name;
  std::vector<int> colours;
  std::string_view description;
};
// The ramps the kit knows by name, the default first.
const std::vector<NamedRamp>& named_ramps();
// Parses a ramp name or a comma-separated list of colour values 1..7 ("7,3,1").
bool parse_ramp(std::string_view text, std::vector<int>& ramp, std::string& error);

}  // namespace retrace::kit
