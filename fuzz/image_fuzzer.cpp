// PNG input on hostile data: read as any PNG, then taken as a font sheet and as a picture to fit.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "files/output_file.h"
#include "files/png_io.h"
#include "kit/big_font_sheet.h"
#include "kit/picture_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace retrace;
  using namespace retrace::kit;
  static const std::string path = "/tmp/retrace-png-fuzz-" + std::to_string(::getpid()) + ".png";
  std::string error;
  if (!retrace::files::write_whole_file(path, {data, size}, error)) return 0;
  retrace::platform::Picture image;
  if (retrace::files::read_png(path, image, error)) {
    BigFont font;
    read_font_sheet(image, font, error);
    if (image.width <= 4096 && image.height <= 4096) fit_picture(image);
  }
  std::remove(path.c_str());
  return 0;
}
