// The picture coder as an oracle: planes made from the input code to streams that the player's
// rules read back to exactly those planes, or (as the first byte picks) a picture made from the
// input codes to a file that shows what the coder says it will, each pixel in the colour nearest
// to its source but for the few at the end that the format cannot hold.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "kit/picture_codec.h"

namespace {

using namespace retrace;
using namespace retrace::kit;

constexpr size_t most_colours = 16;
// The last pixels of row 99, which the coder may change so that the planes' ends can be coded.
constexpr size_t changeable_tail_pixels = 24;

// Runs of bytes from the input, two input bytes (length, value) per run, then zeros.
PicturePlane plane_from(const uint8_t* data, size_t size) {
  PicturePlane plane{};
  size_t at = 0;
  for (size_t i = 0; i + 1 < size && at < plane.size(); i += 2) {
    for (size_t k = 0; k <= data[i] && at < plane.size(); ++k) plane[at++] = data[i + 1];
  }
  return plane;
}

void check_planes(const uint8_t* data, size_t size) {
  // Each plane from its own third of the input.
  const size_t third = size / 3;
  for (int p = 0; p < picture_plane_count; ++p) {
    PicturePlane plane = plane_from(data + p * third, third);
    if (!plane_end_codable(plane)) plane[picture_plane_size - 1] = 0;
    const std::vector<uint8_t> stream = encode_plane(plane);
    std::vector<uint8_t> file = stream;
    for (int other = 1; other < picture_plane_count; ++other)
      file.insert(file.end(), {0, 0, 255, 0, 0, 255});  // planes behind it, irrelevant here
    if (file.size() > picture_read_length) continue;    // the player reads no further
    const DecodedPicture decoded = decode_picture(file);
    if (decoded.plane_stream_bytes[0] != stream.size() || decoded.planes[0] != plane) std::abort();
  }
}

// A picture in the input's own colours (a count, then three bytes each), painted in runs (a
// weight and a colour's number each) stretched by their weights to fill the picture once: a short
// input paints a simple picture, and every run boundary may fall anywhere in a byte.
void check_picture(const uint8_t* data, size_t size, bool dither) {
  if (size < 4) return;
  const size_t colour_count = std::min<size_t>(1 + data[0] % most_colours, (size - 1) / 3);
  std::vector<uint32_t> colours;
  for (size_t c = 0; c < colour_count; ++c) {
    const uint8_t* rgb = data + 1 + 3 * c;
    colours.push_back(uint32_t{rgb[0]} << 16 | uint32_t{rgb[1]} << 8 | rgb[2]);
  }
  const uint8_t* const runs = data + 1 + 3 * colour_count;
  const size_t run_count = (size - 1 - 3 * colour_count) / 2;
  if (run_count == 0) return;
  size_t total_weight = 0;
  for (size_t run = 0; run < run_count; ++run) total_weight += runs[2 * run] + 1u;
  const size_t pixel_count = size_t{picture_width} * picture_height;
  platform::Picture image{picture_width, picture_height, std::vector<uint32_t>(pixel_count)};
  std::vector<size_t> run_starts;  // where each run begins
  size_t weight_before = 0;
  for (size_t run = 0; run < run_count; ++run) {
    const size_t start = pixel_count * weight_before / total_weight;
    weight_before += runs[2 * run] + 1u;
    const size_t end = pixel_count * weight_before / total_weight;
    if (end == start) continue;
    run_starts.push_back(start);
    std::fill(image.pixels.begin() + static_cast<std::ptrdiff_t>(start),
              image.pixels.begin() + static_cast<std::ptrdiff_t>(end),
              colours[runs[2 * run + 1] % colour_count]);
  }

  EncodedPicture encoded;
  std::string error;
  if (!encode_picture(image, {.dither = dither}, encoded, error)) {
    if (error.empty() || !encoded.stream_too_long) std::abort();
    return;
  }
  const DecodedPicture decoded = decode_picture(encoded.stream);
  if (!decoded.complete || decoded.planes != encoded.planes) std::abort();
  if (encoded.changed_pixels < 0 ||
      encoded.changed_pixels > static_cast<int>(changeable_tail_pixels)) {
    std::abort();
  }
  // Where each run begins: the coded picture shows what the planes hold, and (unless dithered, or
  // its colours chosen again to fit the budget) the colour nearest to the source's.
  const size_t tail = image.pixels.size() - changeable_tail_pixels;
  for (const size_t at : run_starts) {
    unsigned value = 0;
    for (int p = 0; p < picture_plane_count; ++p) {
      value |= (decoded.planes[p][at / 8] >> (7 - at % 8) & 1u) << p;
    }
    if (encoded.coded.pixels[at] != picture_palette[value]) std::abort();
    if (!dither && !encoded.fitted_to_budget && at < tail &&
        value != nearest_picture_colour(image.pixels[at])) {
      std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte picks planes or a whole picture, which costs many times more (and one picture
  // in four dithered, the dearest of all).
  if ((data[0] & 3) == 3) {
    check_picture(data + 1, size - 1, (data[0] & 0x0C) == 0x0C);
  } else {
    check_planes(data + 1, size - 1);
  }
  return 0;
}
