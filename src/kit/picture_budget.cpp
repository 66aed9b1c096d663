#include "kit/picture_budget.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace retrace::kit {
namespace {

constexpr size_t plane_bytes = picture_plane_size;
constexpr size_t pixels_per_byte = 8;
// Passes over the three planes, each plane chosen again with the other two as they stand.
constexpr int plane_rounds = 2;
// How many byte values, besides all clear and all set, may carry a run at a position.
constexpr size_t values_kept = 6;

// Where a plane's current run stands, as far as the next byte's cost can tell: a byte that
// differs from the one before costs one stream byte (a literal); the second of a run turns the
// literal before it into a run token of three bytes (two more); later ones cost nothing until
// the run's 255 are full.
enum class RunState : uint8_t { single, running, full };

struct Way {
  float cost = 0;  // colour error so far plus the price of the stream bytes so far
  uint8_t byte = 0;
  RunState run = RunState::single;
  uint8_t length = 1;     // bytes in the run so far, up to 255
  int16_t previous = -1;  // the way at the position before that this one continues
};

// What one more byte costs in stream bytes after `way`, and the way it makes.
int byte_cost(const Way& way, uint8_t byte, bool first, Way& next) {
  if (!first && byte == way.byte && way.run != RunState::full) {
    next.byte = byte;
    next.length = static_cast<uint8_t>(way.length + 1);
    next.run = next.length == picture_longest_run ? RunState::full : RunState::running;
    return way.run == RunState::single ? 2 : 0;
  }
  next.byte = byte;
  next.run = RunState::single;
  next.length = 1;
  return 1;
}

bool pinned(uint8_t byte) {
  return byte == 0x00 || byte == 0xFF;
}

// The best bytes of plane `p` at `price`, with the other planes as they stand: for each position
// the ways into it, one per byte value and run state, of which all-clear and all-set are always
// kept (the flat runs that pay off only after many bytes) and the cheapest few others.
PicturePlane choose_plane(const PictureColourErrors& errors, const PicturePlanes& planes, int p,
                          const PicturePlane& wanted, float price) {
  // At most the kept values and all clear and all set, each in any of three run states.
  constexpr size_t most_kept = values_kept + 6;
  struct Kept {
    std::array<Way, most_kept> ways;
    size_t count = 0;
  };
  std::vector<Kept> kept(plane_bytes);
  std::vector<Way> next;
  next.reserve(256);
  // Where each byte value and run state stands in `next`, -1 where it is not there yet.
  constexpr size_t run_states = 3;
  std::array<int16_t, 256 * run_states> slot;
  slot.fill(-1);
  for (size_t position = 0; position < plane_bytes; ++position) {
    // The error of each pixel with this plane's bit clear and set.
    std::array<float, pixels_per_byte> clear{}, set{};
    uint8_t best = 0;
    for (size_t k = 0; k < pixels_per_byte; ++k) {
      const unsigned shift = static_cast<unsigned>(7 - k);
      unsigned others = 0;
      for (int q = 0; q < picture_plane_count; ++q) {
        if (q != p) others |= ((planes[q][position] >> shift) & 1u) << q;
      }
      const auto& pixel = errors[position * pixels_per_byte + k];
      clear[k] = pixel[others];
      set[k] = pixel[others | (1u << p)];
      if (set[k] < clear[k]) best |= static_cast<uint8_t>(1u << shift);
    }
    const auto error_of = [&](uint8_t byte) {
      float sum = 0;
      for (size_t k = 0; k < pixels_per_byte; ++k)
        sum += (byte >> (7 - k)) & 1u ? set[k] : clear[k];
      return sum;
    };

    next.clear();
    const auto offer = [&](const Way& from, int16_t from_index, bool first, uint8_t byte,
                           float error) {
      Way way;
      const int bytes = byte_cost(from, byte, first, way);
      way.cost = from.cost + error + price * static_cast<float>(bytes);
      way.previous = from_index;
      int16_t& at = slot[way.byte * run_states + static_cast<size_t>(way.run)];
      if (at < 0) {
        at = static_cast<int16_t>(next.size());
        next.push_back(way);
      } else if (way.cost < next[static_cast<size_t>(at)].cost) {
        next[static_cast<size_t>(at)] = way;
      }
    };
    const std::array<uint8_t, 4> fresh = {best, wanted[position], 0x00, 0xFF};
    std::array<float, 4> fresh_error{};
    for (size_t f = 0; f < fresh.size(); ++f) fresh_error[f] = error_of(fresh[f]);
    if (position == 0) {
      for (size_t f = 0; f < fresh.size(); ++f) offer(Way{}, -1, true, fresh[f], fresh_error[f]);
    } else {
      const Kept& before = kept[position - 1];
      for (size_t i = 0; i < before.count; ++i) {
        const Way& from = before.ways[i];
        const auto index = static_cast<int16_t>(i);
        offer(from, index, false, from.byte, error_of(from.byte));
        for (size_t f = 0; f < fresh.size(); ++f)
          offer(from, index, false, fresh[f], fresh_error[f]);
      }
    }
    for (const Way& way : next) slot[way.byte * run_states + static_cast<size_t>(way.run)] = -1;
    // Keep every flat run and the cheapest of the rest. Ways of equal cost go by byte and run
    // state (one way each), so that every standard library keeps the same ones.
    std::sort(next.begin(), next.end(), [](const Way& x, const Way& y) {
      if (x.cost != y.cost) return x.cost < y.cost;
      if (x.byte != y.byte) return x.byte < y.byte;
      return x.run < y.run;
    });
    Kept& here = kept[position];
    size_t others = 0;
    for (const Way& way : next) {
      if (pinned(way.byte) || others++ < values_kept) here.ways[here.count++] = way;
    }
  }
  PicturePlane chosen{};
  size_t at = 0;  // the cheapest way through the end: the first kept, as they are sorted
  for (size_t position = plane_bytes; position-- > 0;) {
    const Way& way = kept[position].ways[at];
    chosen[position] = way.byte;
    at = way.previous < 0 ? 0 : static_cast<size_t>(way.previous);
  }
  return chosen;
}

}  // namespace

ColourIndices choose_colours_at_price(const PictureColourErrors& errors,
                                      const ColourIndices& wanted, const ColourIndices& start,
                                      double byte_price) {
  const PicturePlanes wanted_planes = planes_from_indices(wanted);
  PicturePlanes planes = planes_from_indices(start);
  for (int round = 0; round < plane_rounds; ++round) {
    for (int p = 0; p < picture_plane_count; ++p) {
      planes[p] = choose_plane(errors, planes, p, wanted_planes[p], static_cast<float>(byte_price));
    }
  }
  return indices_from_planes(planes);
}

BudgetFit fit_colours_to_budget(const platform::Picture& image, const ColourIndices& wanted,
                                size_t max_bytes,
                                const std::function<size_t(const ColourIndices&)>& coded_size) {
  const PictureColourErrors errors = picture_colour_errors(image);
  BudgetFit fit;
  double best_error = std::numeric_limits<double>::max();
  size_t fewest = std::numeric_limits<size_t>::max();
  // Whether the choice at `price` from `start` fits; the nearest to the image of all that fit is
  // kept, since the sizes do not fall evenly with the price.
  const auto try_price = [&](const ColourIndices& start, double price) {
    ColourIndices chosen = choose_colours_at_price(errors, wanted, start, price);
    const size_t bytes = coded_size(chosen);
    fewest = std::min(fewest, bytes);
    if (bytes > max_bytes) return false;
    const double error = mean_colour_error(errors, chosen);
    if (error < best_error) {
      best_error = error;
      fit.indices = std::move(chosen);
      fit.byte_price = price;
      fit.fits = true;
    }
    return true;
  };
  // For each start the price moves fourfold, up while the choice does not fit and down while it
  // does, until both sides are known; then the interval is halved in the logarithm, where the
  // stream's size falls about evenly. Photos fit at a price near the first one tried.
  constexpr double first_price = 1.0 / 16;
  constexpr double least_price = 1.0 / 4096;  // below it the choice is the wanted colours
  constexpr int most_steps = 14;
  constexpr int most_halvings = 10;
  constexpr double close_enough = 1.02;
  const auto search_from = [&](const ColourIndices& start) {
    double low = 0, high = 0;  // a price that does not fit, and one that does
    for (double price = first_price; low == 0 || high == 0;) {
      if (try_price(start, price)) {
        high = price;
        price /= 4;
        if (price < least_price) return;  // fits with all the detail there is
      } else {
        low = price;
        price *= 4;
        if (price > first_price * std::pow(4.0, most_steps)) return;  // never fits
      }
    }
    for (int halving = 0; halving < most_halvings && high / low >= close_enough; ++halving) {
      const double middle = std::sqrt(low * high);
      (try_price(start, middle) ? high : low) = middle;
    }
  };
  search_from(wanted);
  // Each plane is chosen with the others fixed, so the search can settle on a poor flat colour
  // where a change of two planes at once would find a better one. That matters only where the
  // budget leaves little more than a flat picture: then the search starts again from the single
  // colour nearest to the whole image.
  uint8_t flat_colour = 0;
  double flat_error = std::numeric_limits<double>::max();
  for (uint8_t c = 0; c < picture_colour_count; ++c) {
    const double error = mean_colour_error(errors, ColourIndices(errors.size(), c));
    if (error < flat_error) {
      flat_error = error;
      flat_colour = c;
    }
  }
  constexpr double near_flat = 0.8;
  if (!fit.fits || best_error > near_flat * flat_error)
    search_from(ColourIndices(errors.size(), flat_colour));
  if (!fit.fits) fit.least_bytes = fewest;
  return fit;
}

}  // namespace retrace::kit
