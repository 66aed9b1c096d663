/*
 * Scales and crops in two separable passes that share one scale. fit_picture has resample_taps
 * turn each axis into lists of weighted source indices, sums along the rows into floating-point
 * channels, then down the columns into packed pixels. The crop lives entirely in the taps, so
 * neither pass handles it, and rounding to 8 bits happens once, at the end.
 */
#include "kit/picture_fit.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "kit/picture_codec.h"
#include "kit/picture_colours.h"

namespace retrace::kit {
namespace {

// Per-axis resampling weights: output pixel i takes sum(weight * source[index]).
struct Tap {
  int index;
  double weight;
};

std::vector<std::vector<Tap>> resample_taps(int source_length, int output_length, double scale) {
  // The scaled source is at least output_length long; keep its centre.
  const double crop_start = (source_length * scale - output_length) / 2.0 / scale;
  std::vector<std::vector<Tap>> taps(output_length);
  for (int i = 0; i < output_length; ++i) {
    if (scale <= 1.0) {
      // Shrinking: average the source pixels the output pixel covers, by covered area.
      const double low = crop_start + i / scale;
      const double high = crop_start + (i + 1) / scale;
      const int first = std::max(0, static_cast<int>(std::floor(low)));
      // A range that ends exactly on a pixel boundary leaves out the pixel after it: at scale 0.5
      // without a crop, output 0 covers 0..2 and takes pixels 0 and 1 only.
      const int last = std::min(source_length - 1, static_cast<int>(std::ceil(high)) - 1);
      double sum = 0;
      for (int k = first; k <= last; ++k) {
        const double covered = std::min(high, k + 1.0) - std::max(low, static_cast<double>(k));
        if (covered > 0) {
          taps[i].push_back({k, covered});
          sum += covered;
        }
      }
      // Dividing by the covered total makes the weights add up to 1, so a flat colour keeps its
      // value even where the clamped ends shorten the range.
      for (Tap& tap : taps[i]) tap.weight /= sum;
    } else {
      // Enlarging: interpolate between the two nearest source pixel centres.
      const double centre = crop_start + (i + 0.5) / scale - 0.5;
      const int left = static_cast<int>(std::floor(centre));
      const double fraction = centre - left;
      // At the borders both taps may fall on the edge pixel: at scale 2 without a crop, output 0
      // has its centre at -0.25, so left is -1 and the weights 0.25 and 0.75 both go to pixel 0.
      taps[i].push_back({std::clamp(left, 0, source_length - 1), 1.0 - fraction});
      taps[i].push_back({std::clamp(left + 1, 0, source_length - 1), fraction});
    }
  }
  return taps;
}

}  // namespace

platform::Picture fit_picture(const platform::Picture& image) {
  // An empty image comes back at its own size; the divisions below need both sides above zero.
  if (image.width <= 0 || image.height <= 0) return image;
  // The larger ratio makes the scaled image cover both sides: 320x100 gives max(2, 1) = 2, hence
  // 640x200, of which the middle 100 rows are kept.
  const double scale = std::max(static_cast<double>(picture_width) / image.width,
                                static_cast<double>(picture_height) / image.height);
  const auto column_taps = resample_taps(image.width, picture_width, scale);
  const auto row_taps = resample_taps(image.height, picture_height, scale);

  // Horizontal pass into a float image of the output's width and the source's height.
  std::vector<std::array<double, 3>> across(static_cast<size_t>(picture_width) * image.height);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < picture_width; ++x) {
      std::array<double, 3> sum{};
      for (const Tap& tap : column_taps[x]) {
        const uint32_t rgb = image.pixels[static_cast<size_t>(y) * image.width + tap.index];
        sum[0] += tap.weight * red_of(rgb);
        sum[1] += tap.weight * green_of(rgb);
        sum[2] += tap.weight * blue_of(rgb);
      }
      across[static_cast<size_t>(y) * picture_width + x] = sum;
    }
  }
  platform::Picture fitted{picture_width, picture_height,
                           std::vector<uint32_t>(size_t{picture_width} * picture_height)};
  for (int y = 0; y < picture_height; ++y) {
    for (int x = 0; x < picture_width; ++x) {
      std::array<double, 3> sum{};
      for (const Tap& tap : row_taps[y]) {
        const auto& source = across[static_cast<size_t>(tap.index) * picture_width + x];
        for (int c = 0; c < 3; ++c) sum[c] += tap.weight * source[c];
      }
      uint32_t rgb = 0;
      for (int c = 0; c < 3; ++c) {
        // Red is shifted in first and so ends in bits 16..23, with blue lowest and the top byte 0.
        rgb = (rgb << 8) | static_cast<uint32_t>(std::clamp(std::lround(sum[c]), 0L, 255L));
      }
      fitted.pixels[static_cast<size_t>(y) * picture_width + x] = rgb;
    }
  }
  return fitted;
}

}  // namespace retrace::kit
