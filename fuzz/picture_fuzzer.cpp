// The picture codec on hostile input: any stream decodes without reading past the loader's
// buffer, and any picture made from the input that encodes decodes back to what was coded.
#include <cstdlib>

#include "kit/picture_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace retrace;
  using namespace retrace::kit;
  decode_picture({data, size});

  // A picture of bands whose colours and lengths come from the input.
  constexpr uint32_t palette[8] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA,
                                   0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA};
  retrace::platform::Picture image{640, 100, std::vector<uint32_t>(640 * 100, 0)};
  size_t at = 0;
  for (size_t i = 0; i + 1 < size && at < image.pixels.size(); i += 2) {
    const size_t run = size_t{data[i]} * 8 + 1;
    for (size_t k = 0; k < run && at < image.pixels.size(); ++k)
      image.pixels[at++] = palette[data[i + 1] & 7];
  }
  EncodedPicture encoded;
  std::string error;
  if (encode_picture(image, {}, encoded, error)) {
    const DecodedPicture decoded = decode_picture(encoded.stream);
    if (!decoded.complete || image_from_planes(decoded.planes).pixels != encoded.coded.pixels)
      std::abort();
  }
  return 0;
}
