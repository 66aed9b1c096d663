// Painting drawn letter shapes in a colour scheme, and the ramps the kit knows by name: apart
// from the drawing, so that a host that draws letters its own way paints them the same.
#include "kit/big_font_render.h"

#include <algorithm>
#include <charconv>
#include <string_view>

namespace retrace::kit {

BigFont colour_glyph_shapes(const GlyphShapes& shapes, const ColourOptions& options) {
  // An empty ramp falls back to the first named ramp, so reordering that table changes the default
  // colours.
  const std::vector<int>& ramp =
      options.ramp.empty() ? named_ramps().front().colours : options.ramp;
  // Equal rows, as in default-constructed shapes, would make the divisor 0, hence the floor of 1.
  const int ramp_rows = std::max(1, shapes.baseline_row - shapes.cap_top_row);
  auto ramp_colour = [&](int row) {
    // With capitals from row 3 and the baseline at row 27, 24 rows share a six-colour ramp: row 6
    // gives 3 * 6 / 24 = 0 and row 7 gives 4 * 6 / 24 = 1. Descenders and marks above the capitals
    // run past the ramp, and the clamp gives them its last or first colour.
    const int step = (row - shapes.cap_top_row) * static_cast<int>(ramp.size()) / ramp_rows;
    return ramp[std::clamp(step, 0, static_cast<int>(ramp.size()) - 1)];
  };
  BigFont font{};
  for (int glyph = 0; glyph < big_font_glyph_count; ++glyph) {
    const GlyphShape& shape = shapes.glyphs[glyph];
    for (int row = 0; row < big_glyph_size; ++row) {
      for (int column = 0; column < big_glyph_size; ++column) {
        int colour = 0;
        if (shape.at(row, column)) {
          colour = ramp_colour(row);
          if (options.scheme == ColourScheme::outline) {
            bool edge = false;
            for (int dy = -1; dy <= 1; ++dy) {
              // at() answers false outside the cell, so ink on the cell's border counts as edge.
              for (int dx = -1; dx <= 1; ++dx) edge |= !shape.at(row + dy, column + dx);
            }
            if (edge) colour = options.outline_colour;
          }
        } else if (options.scheme == ColourScheme::shadow &&
                   shape.at(row - options.shadow_offset, column - options.shadow_offset)) {
          // Taken where the letter itself has no ink, so the letter covers its shadow. With an
          // offset of 2, pixel (10, 10) is shaded when (8, 8) is ink.
          colour = options.shadow_colour;
        }
        set_glyph_pixel(font, glyph, row, column, colour);
      }
    }
  }
  return font;
}

const std::vector<NamedRamp>& named_ramps() {
  static const std::vector<NamedRamp> ramps = {
      {"ice", {7, 7, 3, 3, 3, 1}, "light grey, cyan, a touch of blue at the foot"},
      {"chrome", {7, 7, 3, 3, 1, 3, 7}, "grey to cyan to a blue horizon and back to grey"},
      {"dusk", {7, 7, 5, 5, 1, 1}, "grey, magenta, blue"},
      {"deep", {3, 3, 1, 1}, "cyan over blue"},
      {"fire", {7, 6, 6, 4, 4, 5}, "grey, brown, red, magenta (only grey and magenta reflect)"},
      {"rainbow", {4, 6, 2, 3, 1, 5}, "red to magenta (only cyan, blue and magenta reflect)"},
  };
  return ramps;
}

bool parse_ramp(std::string_view text, std::vector<int>& ramp, std::string& error) {
  for (const NamedRamp& named : named_ramps()) {
    if (named.name == text) {
      ramp = named.colours;
      return true;
    }
  }
  std::vector<int> colours;
  size_t start = 0;
  // The bound includes the end of the text, so "7," yields an empty last item and is refused.
  while (start <= text.size()) {
    const size_t comma = std::min(text.find(',', start), text.size());
    const std::string_view item = text.substr(start, comma - start);
    int value = -1;
    const auto [end, failure] = std::from_chars(item.data(), item.data() + item.size(), value);
    // from_chars stops at the first character it cannot use, so the comparison with the item's end
    // is what refuses "3x".
    if (item.empty() || failure != std::errc{} || end != item.data() + item.size() || value < 1 ||
        value > 7) {
      std::string names;
      for (const NamedRamp& named : named_ramps()) {
        if (!names.empty()) names += ' ';
        names += named.name;
      }
      error = "unknown ramp '";
      error.append(text)
          .append("': give a name (")
          .append(names)
          .append(") or colour values 1..7 separated by commas, top first, e.g. 7,3,1");
      return false;
    }
    colours.push_back(value);
    start = comma + 1;
  }
  ramp = std::move(colours);
  return true;
}

}  // namespace retrace::kit
