/*
 * Renders the picture's colour table as a text listing, a .gpl palette or a PNG of swatches. All
 * three walk the table in index order, so a colour's value is also its place in each. The file
 * form is chosen from the path before anything is built, and the file writers' result goes
 * straight back to the caller.
 */
#include "kit/palette_file.h"

#include <cstdio>
#include <vector>

#include "files/output_file.h"
#include "files/output_kind.h"
#include "files/png_io.h"
#include "kit/picture_codec.h"

namespace retrace::kit {
namespace {

constexpr int swatch_size = 32;

std::string gpl_text() {
  // The header lines are what paint programs look for in a palette file of this kind.
  std::string text = "GIMP Palette\nName: retrace show colours\nColumns: 8\n#\n";
  for (int c = 0; c < picture_colour_count; ++c) {
    const uint32_t rgb = picture_palette[c];
    char line[64];
    // Red sits in the top byte of the 24-bit value: 0x0000AA at index 1 named blue gives "  0   0
    // 170", a tab, then "1 blue".
    std::snprintf(line, sizeof line, "%3u %3u %3u\t%d %s\n", (rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF,
                  rgb & 0xFF, c, picture_colour_names[c]);
    text += line;
  }
  return text;
}

}  // namespace

std::string palette_listing() {
  std::string text;
  for (int c = 0; c < picture_colour_count; ++c) {
    char entry[40];
    std::snprintf(entry, sizeof entry, "  %d %s #%06X", c, picture_colour_names[c],
                  static_cast<unsigned>(picture_palette[c]));
    text += entry;
    // With eight colours the break follows index 3; the last line gets none.
    if (c == picture_colour_count / 2 - 1) text += "\n";
  }
  return text;
}

bool write_palette_file(const std::string& path, std::string& error) {
  const files::FileKind kind = files::kind_from_name(path);
  if (kind == files::FileKind::gpl) {
    const std::string text = gpl_text();
    return files::write_whole_file(
        path, {reinterpret_cast<const uint8_t*>(text.data()), text.size()}, error);
  }
  if (kind == files::FileKind::png) {
    platform::Picture swatches{
        swatch_size * picture_colour_count, swatch_size,
        std::vector<uint32_t>(size_t{swatch_size} * swatch_size * picture_colour_count)};
    for (int y = 0; y < swatches.height; ++y) {
      for (int x = 0; x < swatches.width; ++x) {
        // Integer division gives each colour 32 columns: x 31 is still colour 0, x 32 starts
        // colour 1.
        swatches.pixels[static_cast<size_t>(y) * swatches.width + x] =
            picture_palette[x / swatch_size];
      }
    }
    return files::write_png(path, swatches, error);
  }
  // Any other kind ends here with nothing written.
  error = path +
          ": the palette file must end in .gpl (a palette for paint programs) or .png "
          "(eight swatches)";
  return false;
}

}  // namespace retrace::kit
