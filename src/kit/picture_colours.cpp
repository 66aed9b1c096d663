#include "kit/picture_colours.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "kit/colour_memo.h"

namespace retrace::kit {
namespace {

// Ordered dither for a fixed, uneven palette: each colour gets a mix of up to 16 palette colours
// whose mean approaches it, ordered by brightness, and the 4x4 threshold map picks one of them.
// A colour that is in the palette mixes only with itself, so flat areas stay flat.
constexpr int dither_mix_size = 16;
constexpr std::array<std::array<int, 4>, 4> bayer_4x4 = {
    {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}}};

// Colour difference as the eye sees it: distance in the OKLab space, with the eight colours as
// the show's DAC shows them. Differences of hue and chroma count 2.5 times their OKLab size:
// with only eight colours, a grey that turns brown (or a skin tone that turns magenta) looks far
// more wrong than one a little too light or too dark, and plain OKLab distance still puts the
// greys halfway between black and light grey nearer to brown.
constexpr double chroma_weight = 2.5;

struct Lab {
  double lightness, a, b;
};

double linear_of(int channel) {
  static const std::array<double, 256> table = [] {
    std::array<double, 256> t{};
    for (int i = 0; i < 256; ++i) {
      const double c = i / 255.0;
      t[i] = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    }
    return t;
  }();
  return table[std::clamp(channel, 0, 255)];
}

Lab oklab_of(int red, int green, int blue) {
  const double r = linear_of(red), g = linear_of(green), b = linear_of(blue);
  const double l = std::cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
  const double m = std::cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
  const double s = std::cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
  return {0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s,
          1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
          0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s};
}

Lab oklab_of(uint32_t rgb) {
  return oklab_of(red_of(rgb), green_of(rgb), blue_of(rgb));
}

const std::array<Lab, picture_colour_count>& palette_lab() {
  static const std::array<Lab, picture_colour_count> lab = [] {
    std::array<Lab, picture_colour_count> l{};
    for (int c = 0; c < picture_colour_count; ++c) l[c] = oklab_of(picture_palette[c]);
    return l;
  }();
  return lab;
}

double colour_distance(const Lab& x, const Lab& y) {
  const double dl = x.lightness - y.lightness;
  const double da = x.a - y.a;
  const double db = x.b - y.b;
  return dl * dl + chroma_weight * chroma_weight * (da * da + db * db);
}

uint8_t nearest_colour(const Lab& lab) {
  uint8_t best = 0;
  double best_distance = std::numeric_limits<double>::max();
  for (int c = 0; c < picture_colour_count; ++c) {
    const double d = colour_distance(lab, palette_lab()[c]);
    if (d < best_distance) {
      best_distance = d;
      best = static_cast<uint8_t>(c);
    }
  }
  return best;
}

uint8_t nearest_colour(int r, int g, int b) {
  return nearest_colour(oklab_of(r, g, b));
}

int brightness(uint32_t rgb) {
  return 299 * red_of(rgb) + 587 * green_of(rgb) + 114 * blue_of(rgb);
}

std::array<uint8_t, dither_mix_size> dither_mix(uint32_t rgb) {
  std::array<uint8_t, dither_mix_size> mix{};
  int error_r = 0, error_g = 0, error_b = 0;  // what the colours chosen so far fall short by
  for (uint8_t& chosen : mix) {
    chosen = nearest_colour(std::clamp(red_of(rgb) + error_r, 0, 255),
                            std::clamp(green_of(rgb) + error_g, 0, 255),
                            std::clamp(blue_of(rgb) + error_b, 0, 255));
    error_r += red_of(rgb) - red_of(picture_palette[chosen]);
    error_g += green_of(rgb) - green_of(picture_palette[chosen]);
    error_b += blue_of(rgb) - blue_of(picture_palette[chosen]);
  }
  std::stable_sort(mix.begin(), mix.end(), [](uint8_t a, uint8_t b) {
    return brightness(picture_palette[a]) < brightness(picture_palette[b]);
  });
  return mix;
}

// Spread of lightness (its standard deviation in OKLab) over the picture, pixel by pixel.
struct LightnessSpread {
  double sum = 0, squares = 0;
  size_t count = 0;
  void add(double lightness) {
    sum += lightness;
    squares += lightness * lightness;
    ++count;
  }
  double spread() const {
    const double n = static_cast<double>(count);
    const double mean = sum / n;
    return std::sqrt(std::max(0.0, squares / n - mean * mean));
  }
};

}  // namespace

double colour_difference(uint32_t rgb, uint32_t other) {
  return colour_distance(oklab_of(rgb), oklab_of(other));
}

ColourIndices picture_colours_of(const platform::Picture& image, bool dither) {
  ColourIndices indices(image.pixels.size());
  ColourMemo<uint8_t> nearest;
  ColourMemo<std::array<uint8_t, dither_mix_size>> mixes;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const size_t i = static_cast<size_t>(y) * image.width + x;
      const uint32_t rgb = image.pixels[i];
      indices[i] = dither
                       ? mixes.get(rgb, dither_mix)[bayer_4x4[y % 4][x % 4]]
                       : nearest.get(rgb, [](uint32_t colour) {
                           return nearest_colour(red_of(colour), green_of(colour), blue_of(colour));
                         });
    }
  }
  return indices;
}

ColourMapping colour_mapping_of(const platform::Picture& source, const ColourIndices& indices) {
  ColourMapping mapping;
  std::array<bool, picture_colour_count> used{};
  for (uint8_t index : indices) used[index & 7] = true;
  for (int c = 0; c < picture_colour_count; ++c) {
    if (used[c]) mapping.colours_used.push_back(static_cast<uint8_t>(c));
  }
  LightnessSpread source_lightness, coded_lightness;
  const std::array<Lab, picture_colour_count>& palette = palette_lab();
  std::vector<uint32_t> distinct;
  ColourMemo<double> lightness_of;
  for (size_t i = 0; i < indices.size(); ++i) {
    source_lightness.add(
        lightness_of.get(source.pixels[i], [](uint32_t rgb) { return oklab_of(rgb).lightness; }));
    coded_lightness.add(palette[indices[i] & 7].lightness);
    if (distinct.size() <= 2 &&
        std::find(distinct.begin(), distinct.end(), source.pixels[i]) == distinct.end()) {
      distinct.push_back(source.pixels[i]);
    }
  }
  mapping.source_has_more_colours = distinct.size() > 2;
  mapping.source_contrast = source_lightness.spread();
  mapping.coded_contrast = coded_lightness.spread();
  return mapping;
}

std::optional<std::string> colour_mapping_warning(const ColourMapping& mapping, bool dithered) {
  // A picture whose lightness hardly varies has no contrast to lose.
  constexpr double least_contrast = 0.04;
  constexpr double contrast_kept = 0.4;
  const std::string fix = dithered ? "use a brighter, more contrasting source"
                                   : "try --dither, or a brighter, more contrasting source";
  if (mapping.colours_used.size() <= 2 && mapping.source_has_more_colours) {
    std::string names;
    for (uint8_t c : mapping.colours_used) {
      names += (names.empty() ? "" : " and ") + std::string(picture_colour_names[c]);
    }
    return "the coded picture uses only " + std::to_string(mapping.colours_used.size()) +
           " of the 8 colours (" + names + "): " + fix;
  }
  if (mapping.source_contrast >= least_contrast &&
      mapping.coded_contrast < contrast_kept * mapping.source_contrast) {
    const int kept =
        static_cast<int>(std::lround(100 * mapping.coded_contrast / mapping.source_contrast));
    return "the coded picture keeps only " + std::to_string(kept) +
           "% of the source's contrast: " + fix;
  }
  return std::nullopt;
}

PictureColourErrors picture_colour_errors(const platform::Picture& image) {
  PictureColourErrors errors(image.pixels.size());
  ColourMemo<PictureColourErrors::value_type> errors_of;
  for (size_t i = 0; i < image.pixels.size(); ++i) {
    errors[i] = errors_of.get(image.pixels[i], [](uint32_t rgb) {
      const Lab lab = oklab_of(rgb);
      PictureColourErrors::value_type row{};
      for (int c = 0; c < picture_colour_count; ++c)
        row[c] = static_cast<float>(std::sqrt(colour_distance(lab, palette_lab()[c])));
      return row;
    });
  }
  return errors;
}

double mean_colour_error(const PictureColourErrors& errors, const ColourIndices& chosen) {
  const size_t count = std::min(errors.size(), chosen.size());
  if (count == 0) return 0;
  double sum = 0;
  for (size_t i = 0; i < count; ++i) sum += errors[i][chosen[i] & 7];
  return sum / static_cast<double>(count);
}

uint8_t nearest_picture_colour(uint32_t rgb) {
  return nearest_colour(red_of(rgb), green_of(rgb), blue_of(rgb));
}

}  // namespace retrace::kit
