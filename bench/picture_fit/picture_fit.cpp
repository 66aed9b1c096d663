// picture_fit: how near to the image the picture coder stays when a picture must be made to fit.
//
// For each PNG given, the image is fitted to 640x100 as `retrace-kit picture encode --fit` does,
// then coded twice within the 9999 bytes the player reads:
// - by the kit's coder, which chooses the colours again for the budget;
// - by the plain reduction an author would try by hand: a median filter of growing size (3x3,
//   5x5, ... 31x31), then the nearest colours; and where even 31x31 does not fit, blocks of
//   growing size over it (pixelation), until the picture fits.
// Both are measured by the mean colour error from the fitted image, in the kit's own measure
// (distance in OKLab, hue and chroma weighted as the colour match weighs them).
//
// Run it over a set of photos and drawings: bench/picture_fit/photos.sh FOLDER puts some in FOLDER
// (from a Debian package of test images), then `build/bench/picture_fit FOLDER/*.png`.
// Exit status 0 when every picture fits and the kit's coder is nearer than the plain reduction on
// every one, 1 otherwise.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "files/png_io.h"
#include "kit/picture_codec.h"
#include "kit/picture_fit.h"

namespace retrace::bench {
namespace {

using kit::picture_height;
using kit::picture_width;

uint32_t pixel_at(const platform::Picture& image, int x, int y) {
  x = std::clamp(x, 0, image.width - 1);
  y = std::clamp(y, 0, image.height - 1);
  return image.pixels[static_cast<size_t>(y) * image.width + x];
}

// Each channel's median over a size x size window (edges repeated), with a sliding histogram
// along each row.
platform::Picture median_filter(const platform::Picture& image, int size) {
  if (size <= 1) return image;
  const int radius = size / 2;
  const int middle = size * size / 2;
  platform::Picture out = image;
  for (int y = 0; y < image.height; ++y) {
    std::array<std::array<int, 256>, 3> histogram{};
    const auto column = [&](int x, int sign) {
      for (int dy = -radius; dy <= radius; ++dy) {
        const uint32_t rgb = pixel_at(image, x, y + dy);
        for (int c = 0; c < 3; ++c) histogram[c][(rgb >> (16 - 8 * c)) & 0xFF] += sign;
      }
    };
    for (int dx = -radius; dx <= radius; ++dx) column(dx, 1);
    for (int x = 0; x < image.width; ++x) {
      uint32_t rgb = 0;
      for (int c = 0; c < 3; ++c) {
        int seen = 0, value = 0;
        while (seen + histogram[c][value] <= middle) seen += histogram[c][value++];
        rgb = (rgb << 8) | static_cast<uint32_t>(value);
      }
      out.pixels[static_cast<size_t>(y) * image.width + x] = rgb;
      column(x - radius, -1);
      column(x + radius + 1, 1);
    }
  }
  return out;
}

// Each block x block square replaced by its mean colour.
platform::Picture pixelate(const platform::Picture& image, int block) {
  platform::Picture out = image;
  for (int top = 0; top < image.height; top += block) {
    for (int left = 0; left < image.width; left += block) {
      std::array<long, 3> sum{};
      long count = 0;
      for (int y = top; y < std::min(top + block, image.height); ++y) {
        for (int x = left; x < std::min(left + block, image.width); ++x, ++count) {
          const uint32_t rgb = pixel_at(image, x, y);
          for (int c = 0; c < 3; ++c) sum[c] += (rgb >> (16 - 8 * c)) & 0xFF;
        }
      }
      uint32_t mean = 0;
      for (int c = 0; c < 3; ++c) mean = (mean << 8) | static_cast<uint32_t>(sum[c] / count);
      for (int y = top; y < std::min(top + block, image.height); ++y) {
        for (int x = left; x < std::min(left + block, image.width); ++x)
          out.pixels[static_cast<size_t>(y) * image.width + x] = mean;
      }
    }
  }
  return out;
}

struct Reduction {
  bool fits = false;
  size_t bytes = 0;
  double error = 0;
  std::string how;
};

// The first of ever coarser reductions whose nearest colours fit.
Reduction plain_reduction(const platform::Picture& fitted, const kit::PictureColourErrors& errors) {
  const auto attempt = [&](const platform::Picture& reduced, const std::string& how,
                           Reduction& result) {
    kit::EncodedPicture encoded;
    std::string error;
    // The nearest colours of the reduced picture, coded as they are: with no budget to keep, the
    // kit's coder does not choose them again.
    if (!kit::encode_picture(reduced, {.max_bytes = SIZE_MAX}, encoded, error)) return false;
    if (encoded.stream.size() > retrace::picture_read_length) return false;
    result = {true, encoded.stream.size(),
              kit::mean_colour_error(errors, kit::indices_from_planes(encoded.planes)), how};
    return true;
  };
  Reduction result;
  for (int size = 1; size <= 31; size += 2) {
    if (attempt(median_filter(fitted, size), "median " + std::to_string(size), result))
      return result;
  }
  const platform::Picture smooth = median_filter(fitted, 31);
  for (int block : {2, 3, 4, 6, 8, 12, 16, 24, 32, 48, 64, 100}) {
    if (attempt(pixelate(smooth, block), "median 31, blocks " + std::to_string(block), result))
      return result;
  }
  return result;
}

int run(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: picture_fit IMAGE.png ...\n");
    return 2;
  }
  std::printf("%-24s %8s | %8s %7s %6s | %8s %7s  %s\n", "picture", "nearest", "coder", "error",
              "time", "plain", "error", "plain reduction");
  bool all_good = true;
  double coder_sum = 0, plain_sum = 0;
  int count = 0;
  for (int i = 1; i < argc; ++i) {
    platform::Picture image;
    std::string error;
    if (!files::read_png(argv[i], image, error)) {
      std::fprintf(stderr, "picture_fit: %s\n", error.c_str());
      return 2;
    }
    const platform::Picture fitted = kit::fit_picture(image);
    const auto errors = kit::picture_colour_errors(fitted);
    const auto start = std::chrono::steady_clock::now();
    kit::EncodedPicture encoded;
    const bool coded = kit::encode_picture(fitted, {}, encoded, error);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const Reduction plain = plain_reduction(fitted, errors);
    std::string name = argv[i];
    name = name.substr(name.find_last_of('/') + 1);
    std::printf("%-24s %8zu | %8zu %7.3f %5.2fs | %8zu %7.3f  %s\n", name.c_str(),
                encoded.nearest_bytes, encoded.stream.size(), encoded.mean_error, seconds,
                plain.bytes, plain.error, plain.fits ? plain.how.c_str() : "(does not fit)");
    const bool good = coded && (!plain.fits || encoded.mean_error <= plain.error);
    if (!good) all_good = false;
    coder_sum += encoded.mean_error;
    plain_sum += plain.error;
    ++count;
  }
  std::printf("mean error over %d pictures: coder %.3f, plain reduction %.3f\n", count,
              coder_sum / count, plain_sum / count);
  return all_good ? 0 : 1;
}

}  // namespace
}  // namespace retrace::bench

int main(int argc, char** argv) {
  return retrace::bench::run(argc, argv);
}
