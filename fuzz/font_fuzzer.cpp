// A TrueType or OpenType font file on hostile bytes, as `font build` takes it: refused with a
// reason or drawn into the 60 cells and coloured, never a crash.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "check/big_font.h"
#include "files/output_file.h"
#include "kit/big_font_render.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace retrace;
  using namespace retrace::kit;
  static const std::string path = "/tmp/retrace-font-fuzz-" + std::to_string(::getpid()) + ".ttf";
  std::string error;
  if (!files::write_whole_file(path, {data, size}, error)) return 0;
  GlyphShapes shapes;
  ShapeOptions options;
  if (render_glyph_shapes(path, options, shapes, error)) {
    ColourOptions colours;
    colours.ramp = {7, 3, 1};
    colour_glyph_shapes(shapes, colours);
  } else if (error.empty()) {
    std::abort();  // a refusal always says why
  }
  std::remove(path.c_str());
  return 0;
}
