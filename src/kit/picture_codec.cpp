#include "kit/picture_codec.h"

#include "kit/picture_budget.h"

#include <algorithm>
#include <limits>

namespace retrace::kit {
namespace {

constexpr size_t picture_pixel_count = size_t{picture_width} * picture_height;
// The last byte a plane's token may start at: every token from there on reaches the end test.
constexpr size_t last_token_start = picture_plane_end_test - 1;  // 7997
// Bytes 7997..7999 of a plane, the last 24 pixels of row 99: the only bytes the end rule restricts.
constexpr size_t plane_tail_bytes = 3;
constexpr size_t plane_tail_start = picture_plane_size - plane_tail_bytes;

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
              cost.error += colour_difference(wanted.pixels[pixel], picture_palette[value]);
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

platform::Picture image_of_colours(const ColourIndices& indices) {
  platform::Picture image{picture_width, picture_height,
                          std::vector<uint32_t>(picture_pixel_count)};
  uint32_t* const pixels = image.pixels.data();
  const uint8_t* const values = indices.data();
  const size_t count = std::min(picture_pixel_count, indices.size());
  for (size_t i = 0; i < count; ++i) pixels[i] = picture_palette[values[i] & 7];
  return image;
}

}  // namespace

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

  const ColourIndices wanted = picture_colours_of(image, options.dither);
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
  encoded.mapping = colour_mapping_of(image, coding.indices);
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
