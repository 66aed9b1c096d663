// The picture coder as an oracle: planes made from the input code to streams that the player's
// rules read back to exactly those planes, and a picture made from the input (when its first byte
// is odd: coding a whole picture costs a hundred times more) codes to a file that shows what the
// coder says it will.
#include <cstdlib>

#include "kit/picture_codec.h"

namespace {

using namespace retrace;
using namespace retrace::kit;

// Runs of bytes from the input, two input bytes (length, value) per run, then zeros.
PicturePlane plane_from(const uint8_t* data, size_t size) {
  PicturePlane plane{};
  size_t at = 0;
  for (size_t i = 0; i + 1 < size && at < plane.size(); i += 2) {
    for (size_t k = 0; k <= data[i] && at < plane.size(); ++k) plane[at++] = data[i + 1];
  }
  return plane;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // Each plane from its own third of the input.
  const size_t third = (size - 1) / 3;
  for (int p = 0; p < picture_plane_count; ++p) {
    PicturePlane plane = plane_from(data + 1 + p * third, third);
    if (!plane_end_codable(plane)) plane[picture_plane_size - 1] = 0;
    const std::vector<uint8_t> stream = encode_plane(plane);
    std::vector<uint8_t> file = stream;
    for (int other = 1; other < picture_plane_count; ++other)
      file.insert(file.end(), {0, 0, 255, 0, 0, 255});  // planes behind it, irrelevant here
    if (file.size() > picture_read_length) continue;    // the player reads no further
    const DecodedPicture decoded = decode_picture(file);
    if (decoded.plane_stream_bytes[0] != stream.size() || decoded.planes[0] != plane) std::abort();
  }

  if (!(data[0] & 1)) return 0;
  // A picture of bands whose colours and lengths come from the input.
  platform::Picture image{picture_width, picture_height,
                          std::vector<uint32_t>(picture_width * picture_height, 0)};
  size_t at = 0;
  for (size_t i = 1; i + 1 < size && at < image.pixels.size(); i += 2) {
    const size_t run = size_t{data[i]} * 8 + 1;
    for (size_t k = 0; k < run && at < image.pixels.size(); ++k)
      image.pixels[at++] = picture_palette[data[i + 1] & 7];
  }
  EncodedPicture encoded;
  std::string error;
  // Dithering costs most of all: one picture in eight.
  if (encode_picture(image, {.dither = (data[0] & 0x0E) == 0x0E}, encoded, error)) {
    const DecodedPicture decoded = decode_picture(encoded.stream);
    if (!decoded.complete || image_from_planes(decoded.planes).pixels != encoded.coded.pixels)
      std::abort();
  }
  return 0;
}
