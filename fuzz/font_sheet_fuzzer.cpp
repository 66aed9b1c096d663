// The big font file on hostile bytes: read as the player reads it, drawn to a sheet and read back
// unchanged.
#include <cstdlib>
#include <string>

#include "kit/big_font.h"
#include "kit/big_font_sheet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace retrace::kit;
  const BigFont font = big_font_from_bytes({data, size});
  BigFont read_back;
  std::string error;
  if (!read_font_sheet(draw_font_sheet(font), read_back, error)) std::abort();
  if (big_font_to_bytes(read_back) != big_font_to_bytes(font)) std::abort();
  return 0;
}
