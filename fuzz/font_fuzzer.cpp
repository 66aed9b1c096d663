// The big font on hostile input: font bytes read as the player reads them, drawn to a sheet and
// read back unchanged; and the same input taken as a TrueType font file, which must be refused
// or rendered, never crash.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "files/output_file.h"
#include "kit/big_font.h"
#include "kit/big_font_render.h"
#include "kit/big_font_sheet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace retrace;
  using namespace retrace::kit;
  const BigFont font = big_font_from_bytes({data, size});
  BigFont read_back;
  std::string error;
  if (!read_font_sheet(draw_font_sheet(font), read_back, error)) std::abort();
  if (big_font_to_bytes(read_back) != big_font_to_bytes(font)) std::abort();

  static const std::string path = "/tmp/retrace-font-fuzz-" + std::to_string(::getpid()) + ".ttf";
  if (!retrace::files::write_whole_file(path, {data, size}, error)) return 0;
  GlyphShapes shapes;
  ShapeOptions options;
  if (render_glyph_shapes(path, options, shapes, error)) {
    ColourOptions colours;
    colours.ramp = {7, 3, 1};
    colour_glyph_shapes(shapes, colours);
  }
  std::remove(path.c_str());
  return 0;
}
