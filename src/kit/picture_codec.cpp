#include "kit/picture_codec.h"

#include "kit/picture_budget.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "kit/colour_memo.h"

namespace retrace::kit {
namespace {

constexpr size_t picture_pixel_count = size_t{picture_width} * picture_height;
// The last byte a plane's token may start at: every token from there on reaches the end test.
constexpr size_t last_token_start = picture_plane_end_test - 1;  // 7997
// Bytes 7997..7999 of a plane, the last 24 pixels of row 99: the only bytes the end rule restricts.
constexpr size_t plane_tail_bytes = 3;
constexpr size_t plane_tail_start = picture_plane_size - plane_tail_bytes;
constexpr int literal_pair_bytes = 2;
constexpr int run_token_bytes = 3;

// Ordered dither for a fixed, uneven palette: each colour gets a mix of up to 16 palette colours
// whose mean approaches it, ordered by brightness, and the 4x4 threshold map picks one of them.
// A colour that is in the palette mixes only with itself, so flat areas stay flat.
constexpr int dither_mix_size = 16;
constexpr std::array<std::array<int, 4>, 4> bayer_4x4 = {
    {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}}};

int red_of(uint32_t rgb) {
  return static_cast<int>((rgb >> 16) & 0xFF);
}
int green_of(uint32_t rgb) {
  return static_cast<int>((rgb >> 8) & 0xFF);
}
int blue_of(uint32_t rgb) {
  return static_cast<int>(rgb & 0xFF);
}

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

double colour_distance(uint32_t rgb, uint32_t palette_colour) {
  return colour_distance(oklab_of(rgb), oklab_of(palette_colour));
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

// Sets the plane bits of the pixels from `first_pixel` on (bit 7 of a byte is its leftmost).
void add_plane_bits(const ColourIndices& indices, size_t first_pixel, PicturePlanes& planes) {
  const size_t end = std::min(picture_pixel_count, indices.size());
  const uint8_t* const values = indices.data();
  for (size_t i = first_pixel; i < end; ++i) {
    const uint8_t bit = static_cast<uint8_t>(0x80u >> (i % 8));
    for (int p = 0; p < picture_plane_count; ++p) {
      if (values[i] & (1u << p)) planes[p][i / 8] |= bit;
    }
  }
}

ColourIndices quantise(const platform::Picture& image, bool dither) {
  ColourIndices indices(picture_pixel_count);
  ColourMemo<uint8_t> nearest;
  ColourMemo<std::array<uint8_t, dither_mix_size>> mixes;
  for (int y = 0; y < picture_height; ++y) {
    for (int x = 0; x < picture_width; ++x) {
      const size_t i = static_cast<size_t>(y) * picture_width + x;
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

// How a plane's tail is made codable: left alone (it already is), byte 7999 cleared, or bytes
// 7997..7999 made equal (bit by bit, whichever value costs least).
enum class TailFix { keep, clear_last_byte, equal_last_bytes };

struct TailCost {
  int changed = 0;
  double error = 0;
  bool operator<(const TailCost& other) const {
    return changed != other.changed ? changed < other.changed : error < other.error;
  }
};

// Changes as few of the last 24 pixels of row 99 as possible so that every plane's end can be
// coded; among equally few, the ones nearest to the wanted colours. Returns the number changed.
int make_plane_ends_codable(ColourIndices& indices, const platform::Picture& wanted) {
  const size_t tail_pixel = picture_pixel_count - plane_tail_bytes * 8;
  // Only the planes' last bytes decide, and the last pixels alone make them.
  PicturePlanes planes{};
  add_plane_bits(indices, tail_pixel, planes);
  std::array<bool, picture_plane_count> codable{};
  bool all_codable = true;
  for (int p = 0; p < picture_plane_count; ++p) {
    codable[p] = plane_end_codable(planes[p]);
    all_codable = all_codable && codable[p];
  }
  if (all_codable) return 0;

  constexpr std::array<TailFix, 3> fixes = {TailFix::keep, TailFix::clear_last_byte,
                                            TailFix::equal_last_bytes};
  TailCost best_cost{std::numeric_limits<int>::max(), 0};
  std::array<uint8_t, plane_tail_bytes * 8> best_tail{};
  for (TailFix f0 : fixes) {
    for (TailFix f1 : fixes) {
      for (TailFix f2 : fixes) {
        const std::array<TailFix, picture_plane_count> fix = {f0, f1, f2};
        bool usable = true;
        unsigned equal_planes = 0;
        for (int p = 0; p < picture_plane_count; ++p) {
          if (fix[p] == TailFix::keep && !codable[p]) usable = false;
          if (fix[p] == TailFix::equal_last_bytes) equal_planes |= 1u << p;
        }
        if (!usable) continue;
        // Pixel columns are independent: column j holds bit j of each of the three tail bytes.
        TailCost total;
        std::array<uint8_t, plane_tail_bytes * 8> tail{};
        for (size_t column = 0; column < 8; ++column) {
          TailCost best_column{std::numeric_limits<int>::max(), 0};
          std::array<uint8_t, plane_tail_bytes> best_values{};
          for (unsigned bits = 0; bits < 8; ++bits) {
            if ((bits & ~equal_planes) != 0) continue;
            TailCost cost;
            std::array<uint8_t, plane_tail_bytes> values{};
            for (size_t byte = 0; byte < plane_tail_bytes; ++byte) {
              const size_t pixel = tail_pixel + byte * 8 + column;
              unsigned value = indices[pixel];
              for (int p = 0; p < picture_plane_count; ++p) {
                const unsigned plane_bit = 1u << p;
                if (fix[p] == TailFix::clear_last_byte && byte == plane_tail_bytes - 1) {
                  value &= ~plane_bit;
                } else if (fix[p] == TailFix::equal_last_bytes) {
                  value = (value & ~plane_bit) | (bits & plane_bit);
                }
              }
              values[byte] = static_cast<uint8_t>(value);
              if (value != indices[pixel]) ++cost.changed;
              cost.error += colour_distance(wanted.pixels[pixel], picture_palette[value]);
            }
            if (cost < best_column) {
              best_column = cost;
              best_values = values;
            }
          }
          total.changed += best_column.changed;
          total.error += best_column.error;
          for (size_t byte = 0; byte < plane_tail_bytes; ++byte) {
            tail[byte * 8 + column] = best_values[byte];
          }
        }
        if (total < best_cost) {
          best_cost = total;
          best_tail = tail;
        }
      }
    }
  }
  std::copy(best_tail.begin(), best_tail.end(), indices.begin() + tail_pixel);
  return best_cost.changed;
}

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
      const int last = std::min(source_length - 1, static_cast<int>(std::ceil(high)) - 1);
      double sum = 0;
      for (int k = first; k <= last; ++k) {
        const double covered = std::min(high, k + 1.0) - std::max(low, static_cast<double>(k));
        if (covered > 0) {
          taps[i].push_back({k, covered});
          sum += covered;
        }
      }
      for (Tap& tap : taps[i]) tap.weight /= sum;
    } else {
      // Enlarging: interpolate between the two nearest source pixel centres.
      const double centre = crop_start + (i + 0.5) / scale - 0.5;
      const int left = static_cast<int>(std::floor(centre));
      const double fraction = centre - left;
      taps[i].push_back({std::clamp(left, 0, source_length - 1), 1.0 - fraction});
      taps[i].push_back({std::clamp(left + 1, 0, source_length - 1), fraction});
    }
  }
  return taps;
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

platform::Picture image_of_colours(const ColourIndices& indices) {
  platform::Picture image{picture_width, picture_height,
                          std::vector<uint32_t>(picture_pixel_count)};
  uint32_t* const pixels = image.pixels.data();
  const uint8_t* const values = indices.data();
  const size_t count = std::min(picture_pixel_count, indices.size());
  for (size_t i = 0; i < count; ++i) pixels[i] = picture_palette[values[i] & 7];
  return image;
}

ColourMapping mapping_of(const platform::Picture& source, const ColourIndices& indices) {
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

}  // namespace

DecodedPicture decode_picture(std::span<const uint8_t> file_bytes) {
  std::array<uint8_t, picture_buffer_size> buffer{};
  const size_t read = std::min(file_bytes.size(), picture_read_length);
  std::copy_n(file_bytes.begin(), read, buffer.begin());

  DecodedPicture decoded;
  size_t position = 0;
  for (int p = 0; p < picture_plane_count; ++p) {
    PicturePlane& plane = decoded.planes[p];
    const size_t plane_start = position;
    size_t written = 0;
    while (written < picture_plane_end_test) {
      if (position + literal_pair_bytes > buffer.size()) break;
      const uint8_t a = buffer[position];
      const uint8_t b = buffer[position + 1];
      if (a != b) {
        plane[written] = a;
        plane[written + 1] = b;  // written < 7998, so both land inside the plane
        written += 2;
        position += literal_pair_bytes;
        continue;
      }
      if (position + run_token_bytes > buffer.size()) break;
      const size_t count = buffer[position + 2];
      // A run may pass the plane's end; what lies beyond is not part of the picture.
      const size_t inside = std::min(count, picture_plane_size - written);
      std::fill_n(plane.begin() + static_cast<std::ptrdiff_t>(written), inside, a);
      written += count;
      position += run_token_bytes;
    }
    decoded.plane_stream_bytes[p] = position - plane_start;
    decoded.stream_length = position;
    if (written < picture_plane_end_test) {
      decoded.complete = false;
      break;
    }
    decoded.planes_done = p + 1;
  }
  return decoded;
}

PicturePlanes planes_from_indices(const ColourIndices& indices) {
  PicturePlanes planes{};
  add_plane_bits(indices, 0, planes);
  return planes;
}

ColourIndices indices_from_planes(const PicturePlanes& planes) {
  ColourIndices indices(picture_pixel_count);
  for (size_t i = 0; i < picture_pixel_count; ++i) {
    const unsigned bit = 0x80u >> (i % 8);
    unsigned value = 0;
    for (int p = 0; p < picture_plane_count; ++p) {
      if (planes[p][i / 8] & bit) value |= 1u << p;
    }
    indices[i] = static_cast<uint8_t>(value);
  }
  return indices;
}

platform::Picture image_from_planes(const PicturePlanes& planes) {
  return image_of_colours(indices_from_planes(planes));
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

platform::Picture fit_picture(const platform::Picture& image) {
  if (image.width <= 0 || image.height <= 0) return image;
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
                           std::vector<uint32_t>(picture_pixel_count)};
  for (int y = 0; y < picture_height; ++y) {
    for (int x = 0; x < picture_width; ++x) {
      std::array<double, 3> sum{};
      for (const Tap& tap : row_taps[y]) {
        const auto& source = across[static_cast<size_t>(tap.index) * picture_width + x];
        for (int c = 0; c < 3; ++c) sum[c] += tap.weight * source[c];
      }
      uint32_t rgb = 0;
      for (int c = 0; c < 3; ++c) {
        rgb = (rgb << 8) | static_cast<uint32_t>(std::clamp(std::lround(sum[c]), 0L, 255L));
      }
      fitted.pixels[static_cast<size_t>(y) * picture_width + x] = rgb;
    }
  }
  return fitted;
}

bool plane_end_codable(const PicturePlane& plane) {
  const uint8_t last = plane[picture_plane_size - 1];
  return last == 0 || (plane[plane_tail_start] == last && plane[plane_tail_start + 1] == last);
}

std::vector<uint8_t> encode_plane(const PicturePlane& plane) {
  // Shortest tokenisation by dynamic programming over the positions where a token may end and
  // the next still be read (0..7997), then the best last token that reaches the end test.
  constexpr size_t unreachable = std::numeric_limits<size_t>::max() / 2;
  constexpr size_t positions = last_token_start + 1;
  struct Step {
    size_t cost = unreachable;  // fewest stream bytes making exactly bytes [0, i)
    size_t run_length = 0;      // the token ending here: a run of this length, 0 a literal pair
  };
  std::vector<Step> steps(positions);
  steps[0].cost = 0;
  size_t equal_ending = 0;  // how many bytes before i equal plane[i - 1]
  // A run ending at i starts at one of the last min(equal_ending, 255) positions, and every run
  // costs the same: the cheapest start is a sliding window's minimum. The window holds starts of
  // strictly rising cost, the latest first among equals, so a tie goes to the shortest run.
  std::vector<size_t> window(positions);
  size_t window_front = 0;
  size_t window_back = 0;
  for (size_t i = 1; i < positions; ++i) {
    const bool run_goes_on = i >= 2 && plane[i - 1] == plane[i - 2];
    equal_ending = run_goes_on ? equal_ending + 1 : 1;
    if (i >= 2 && !run_goes_on) {
      steps[i] = {steps[i - 2].cost + literal_pair_bytes, 0};
    }
    if (!run_goes_on) window_front = window_back;  // a new byte value: no earlier start runs on
    while (window_back > window_front && steps[window[window_back - 1]].cost >= steps[i - 1].cost)
      --window_back;
    window[window_back++] = i - 1;
    const size_t longest = std::min(equal_ending, picture_longest_run);
    while (window[window_front] < i - longest) ++window_front;
    const size_t start = window[window_front];
    if (steps[start].cost + run_token_bytes < steps[i].cost) {
      steps[i] = {steps[start].cost + run_token_bytes, i - start};
    }
  }

  auto zero_from = [&](size_t from) {
    return std::all_of(plane.begin() + static_cast<std::ptrdiff_t>(from), plane.end(),
                       [](uint8_t b) { return b == 0; });
  };
  // The last token: starts at `start`, makes `length` bytes (0 meaning a literal pair).
  size_t best_cost = unreachable;
  size_t last_start = 0;
  size_t last_run = 0;
  // No last token can start before 7743: a run makes at most 255 bytes, a literal pair two.
  for (size_t start = picture_plane_end_test - picture_longest_run; start < positions; ++start) {
    if (steps[start].cost >= unreachable) continue;
    if (start + 2 >= picture_plane_end_test && plane[start] != plane[start + 1] &&
        zero_from(start + 2) && steps[start].cost + literal_pair_bytes < best_cost) {
      best_cost = steps[start].cost + literal_pair_bytes;
      last_start = start;
      last_run = 0;
    }
    if (steps[start].cost + run_token_bytes >= best_cost) continue;
    size_t equal = 1;
    while (start + equal < picture_plane_size && plane[start + equal] == plane[start]) ++equal;
    for (size_t end = picture_plane_end_test; end <= std::min(start + equal, picture_plane_size);
         ++end) {
      if (end - start <= picture_longest_run && zero_from(end)) {
        best_cost = steps[start].cost + run_token_bytes;
        last_start = start;
        last_run = end - start;
        break;
      }
    }
  }
  if (best_cost >= unreachable) return {};  // the plane is not codable

  // The tokens from the last back to the first, as (start, run length; 0 a literal pair).
  std::vector<std::pair<size_t, size_t>> tokens;
  tokens.emplace_back(last_start, last_run);
  for (size_t i = last_start; i > 0;) {
    const size_t length = steps[i].run_length == 0 ? 2 : steps[i].run_length;
    tokens.emplace_back(i - length, steps[i].run_length);
    i -= length;
  }
  std::vector<uint8_t> stream;
  stream.reserve(best_cost);
  for (auto token = tokens.rbegin(); token != tokens.rend(); ++token) {
    const auto [start, run_length] = *token;
    if (run_length == 0) {
      stream.insert(stream.end(), {plane[start], plane[start + 1]});
    } else {
      stream.insert(stream.end(), {plane[start], plane[start], static_cast<uint8_t>(run_length)});
    }
  }
  return stream;
}

bool encode_picture(const platform::Picture& image, const PictureEncodeOptions& options,
                    EncodedPicture& encoded, std::string& error) {
  if (image.width != picture_width || image.height != picture_height ||
      image.pixels.size() != picture_pixel_count) {
    error = "the picture is " + std::to_string(image.width) + "x" + std::to_string(image.height) +
            ", but it must be " + std::to_string(picture_width) + "x" +
            std::to_string(picture_height) + " pixels";
    return false;
  }
  // Codes a choice of colours: the planes' ends made codable, then each plane's shortest stream.
  struct Coding {
    ColourIndices indices;
    int changed = 0;
    PicturePlanes planes{};
    std::vector<uint8_t> stream;
    std::array<size_t, picture_plane_count> plane_bytes{};
  };
  const auto code = [&image](ColourIndices indices, Coding& coding, std::string& why) {
    coding.changed = make_plane_ends_codable(indices, image);
    coding.planes = planes_from_indices(indices);
    coding.indices = std::move(indices);
    coding.stream.clear();
    for (int p = 0; p < picture_plane_count; ++p) {
      const std::vector<uint8_t> plane_stream = encode_plane(coding.planes[p]);
      if (plane_stream.empty()) {
        why = "internal error: plane " + std::to_string(p) + " cannot be coded";
        return false;
      }
      coding.plane_bytes[p] = plane_stream.size();
      coding.stream.insert(coding.stream.end(), plane_stream.begin(), plane_stream.end());
    }
    return true;
  };

  const ColourIndices wanted = quantise(image, options.dither);
  Coding coding;
  if (!code(wanted, coding, error)) return false;
  encoded.nearest_bytes = coding.stream.size();
  encoded.fitted_to_budget = false;
  bool fits = coding.stream.size() <= options.max_bytes;
  size_t least_bytes = coding.stream.size();
  if (!fits) {
    // Too large as the nearest colours have it: choose the colours again within the budget.
    std::string why;
    // A dither is measured against the mixed colours it asked for: against the image alone, a
    // shade between two colours is nearest to one of them, and the mix would be dropped first.
    const platform::Picture reference = options.dither ? image_of_colours(wanted) : image;
    const BudgetFit fit = fit_colours_to_budget(
        reference, wanted, options.max_bytes, [&](const ColourIndices& chosen) {
          Coding trial;
          return code(chosen, trial, why) ? trial.stream.size()
                                          : std::numeric_limits<size_t>::max();
        });
    if (!why.empty()) {
      error = why;
      return false;
    }
    if (fit.fits) {
      if (!code(fit.indices, coding, error)) return false;
      encoded.fitted_to_budget = true;
      fits = true;
    } else {
      least_bytes = fit.least_bytes;
    }
  }
  // The coded image and what the mapping kept come first: a refused picture still shows the
  // author what the nearest coding would look like.
  encoded.planes = coding.planes;
  encoded.plane_stream_bytes = coding.plane_bytes;
  encoded.changed_pixels = coding.changed;
  encoded.coded = image_of_colours(coding.indices);  // what the planes hold, not unpacked again
  encoded.mapping = mapping_of(image, coding.indices);
  encoded.mean_error = mean_colour_error(picture_colour_errors(image), coding.indices);
  if (!fits) {
    encoded.stream_too_long = true;
    error = "no choice of colours codes this picture in " + std::to_string(options.max_bytes) +
            " bytes; the fewest it takes is " + std::to_string(least_bytes);
    return false;
  }
  std::vector<uint8_t>& stream = coding.stream;
  const PicturePlanes& planes = coding.planes;
  const DecodedPicture check = decode_picture(stream);
  if (!check.complete || check.planes != planes) {
    error = "internal error: the coded stream does not read back to the picture";
    return false;
  }
  encoded.stream = std::move(stream);
  return true;
}

}  // namespace retrace::kit
