#include "host/window/software_scaler.h"

#include <algorithm>
#include <cstring>

namespace retrace::host {

std::vector<ScaleStep> scale_steps(int native, int target) {
  std::vector<ScaleStep> steps(static_cast<size_t>(std::max(0, target)));
  if (native <= 0 || target <= 0) return steps;
  const int64_t factor = prescale_factor(native, target);
  const int64_t enlarged = native * factor;
  // Output pixel d's centre falls at enlarged position (d + 1/2) * enlarged / target, and linear
  // filtering mixes the two enlarged pixels whose centres lie either side of it. In units of
  // 1 / (2 * target): position (2d + 1) * enlarged - target from the first enlarged centre.
  const int64_t unit = 2 * int64_t{target};
  for (int d = 0; d < target; ++d) {
    const int64_t at = (2 * int64_t{d} + 1) * enlarged - target;
    const int64_t left = at < 0 ? 0 : at / unit;
    const int64_t rest = at < 0 ? 0 : at % unit;
    uint32_t weight = static_cast<uint32_t>((rest * 256 + unit / 2) / unit);
    int32_t first = static_cast<int32_t>(std::min(left, enlarged - 1) / factor);
    const int32_t second = static_cast<int32_t>(std::min(left + 1, enlarged - 1) / factor);
    if (weight == 256) first = second;  // all of the second
    if (first == second) weight = 0;
    steps[d] = {first, weight == 0 ? first : second, weight};
  }
  return steps;
}

namespace {
// blend_pixels over a row, channel by channel, in a form the compiler turns into vector code.
void blend_rows(const uint32_t* upper, const uint32_t* lower, uint32_t weight, uint32_t* to,
                int pixels) {
  const auto* a = reinterpret_cast<const uint8_t*>(upper);
  const auto* b = reinterpret_cast<const uint8_t*>(lower);
  auto* out = reinterpret_cast<uint8_t*>(to);
  const auto keep = static_cast<uint16_t>(256 - weight);
  const auto take = static_cast<uint16_t>(weight);
  const size_t bytes = static_cast<size_t>(pixels) * sizeof(uint32_t);
  // keep + take is 256, so a channel's sum stays below 65536.
  for (size_t i = 0; i < bytes; ++i)
    out[i] = static_cast<uint8_t>(static_cast<uint16_t>(a[i] * keep + b[i] * take + 128) >> 8);
}
}  // namespace

void SoftwareScaler::set_layout(const Layout& layout) {
  layout_ = layout;
  places_ = window_layout(layout.out_width, layout.out_height, layout.drive_lamp);
  const PixelRect& area = places_.picture;
  columns_ = scale_steps(layout.picture_width, area.w);
  rows_ = scale_steps(layout.picture_height, area.h);
  whole_columns_ = area.w % layout.picture_width == 0 ? area.w / layout.picture_width : 0;
  const size_t width = static_cast<size_t>(std::max(0, area.w));
  column_first_.resize(width);
  column_second_.resize(width);
  column_keep_.resize(width * sizeof(uint32_t));
  column_take_.resize(width * sizeof(uint32_t));
  second_pixels_.resize(width);
  for (size_t x = 0; x < width; ++x) {
    column_first_[x] = columns_[x].first;
    column_second_[x] = columns_[x].second;
    for (size_t byte = 0; byte < sizeof(uint32_t); ++byte) {
      column_keep_[x * sizeof(uint32_t) + byte] = static_cast<uint16_t>(256 - columns_[x].weight);
      column_take_[x * sizeof(uint32_t) + byte] = static_cast<uint16_t>(columns_[x].weight);
    }
  }
  const size_t height = static_cast<size_t>(layout.picture_height);
  expanded_.assign(whole_columns_ == 1 ? 0 : height * static_cast<size_t>(area.w), 0);
  expanded_fresh_.assign(height, 0);
  changed_.assign(height, 1);
  same_as_.assign(height, 0);
  last_repeats_above_.assign(height, 0);
  last_picture_.assign(height * static_cast<size_t>(layout.picture_width), 0);
}

void SoftwareScaler::expand_row(const uint32_t* native, uint32_t* expanded) {
  const int width = places_.picture.w;
  switch (whole_columns_) {
    case 1:
      std::memcpy(expanded, native, static_cast<size_t>(width) * sizeof(uint32_t));
      return;
    case 2:
      for (int x = 0; x < width / 2; ++x) expanded[2 * x] = expanded[2 * x + 1] = native[x];
      return;
    case 0: {
      // Each column's two native pixels gathered, then mixed channel by channel with its
      // weights, which the compiler does several bytes at a time.
      uint32_t* second = second_pixels_.data();
      for (int x = 0; x < width; ++x) {
        expanded[x] = native[column_first_[x]];
        second[x] = native[column_second_[x]];
      }
      auto* a = reinterpret_cast<uint8_t*>(expanded);
      const auto* b = reinterpret_cast<const uint8_t*>(second);
      const uint16_t* keep = column_keep_.data();
      const uint16_t* take = column_take_.data();
      const size_t bytes = static_cast<size_t>(width) * sizeof(uint32_t);
      for (size_t i = 0; i < bytes; ++i)
        a[i] =
            static_cast<uint8_t>(static_cast<uint16_t>(a[i] * keep[i] + b[i] * take[i] + 128) >> 8);
      return;
    }
    default:
      for (int x = 0, n = 0; x < width; x += whole_columns_, ++n)
        std::fill_n(expanded + x, whole_columns_, native[n]);
      return;
  }
}

void SoftwareScaler::draw_lamp(const PixelBuffer& out, bool lit) const {
  paint_lamp(places_.lamp, lit, [&](const PixelRect& r, LampColour colour) {
    for (int y = r.y; y < r.y + r.h; ++y)
      std::fill_n(out.pixels + static_cast<size_t>(y) * out.pitch + r.x, r.w, colour.rgb());
  });
}

std::span<const PixelRect> SoftwareScaler::draw(const platform::Picture& picture, bool drive_lamp,
                                                bool lamp_lit, const PixelBuffer& out,
                                                const platform::LineChanges* changes) {
  written_.clear();
  if (picture.width <= 0 || picture.height <= 0 || out.width <= 0 || out.height <= 0) {
    return written_;
  }
  const Layout layout{picture.width, picture.height, out.width, out.height,
                      out.pitch,     out.pixels,     drive_lamp};
  bool everything = false;
  if (!valid_ || !(layout == layout_)) {
    set_layout(layout);
    for (int y = 0; y < out.height; ++y)
      std::fill_n(out.pixels + static_cast<size_t>(y) * out.pitch, out.width, 0u);
    if (drive_lamp) draw_lamp(out, lamp_lit);
    written_.push_back({0, 0, out.width, out.height});
    everything = true;
    valid_ = true;
  } else if (drive_lamp && lamp_lit != last_lamp_lit_ && places_.lamp.w > 0) {
    draw_lamp(out, lamp_lit);
    written_.push_back(places_.lamp);
  }
  last_lamp_lit_ = lamp_lit;

  const PixelRect& area = places_.picture;
  if (area.w <= 0 || area.h <= 0) return written_;
  const size_t row_bytes = static_cast<size_t>(picture.width) * sizeof(uint32_t);
  const uint32_t* pixels = picture.pixels.data();
  auto native_row = [&](int n) { return pixels + static_cast<size_t>(n) * picture.width; };
  // Which native rows changed, which repeat the row above, and their expansions. A row that
  // repeated the row above in the last picture is first compared with that row, which is at hand:
  // when it still repeats it, it changed as that row did. Otherwise whether it repeats the row
  // above is known from the last picture while neither row changed.
  auto last_row = [&](int n) {
    return last_picture_.data() + static_cast<size_t>(n) * picture.width;
  };
  // Rows known to have changed or not from the scan-out's own account; every row when neither
  // that nor the last picture is at hand.
  const bool told = !everything && changes && changes->source != 0 &&
                    changes->source == drawn_source_ &&
                    changes->changed_at.size() == static_cast<size_t>(picture.height);
  const bool told_repeats =
      told && changes->repeats_above.size() == static_cast<size_t>(picture.height);
  const bool all_rows = everything || (!told && !last_picture_valid_);
  for (int n = 0; n < picture.height; ++n) {
    bool repeats_above = false;
    if (all_rows) {
      changed_[n] = 1;
      repeats_above = n > 0 && std::memcmp(native_row(n), native_row(n - 1), row_bytes) == 0;
    } else if (told) {
      changed_[n] = changes->changed_at[n] > drawn_scan_;
      if (told_repeats) {
        // The scan-out's word for it, without comparing rows; a row it does not call a repeat
        // is expanded on its own, which draws the same.
        repeats_above = n > 0 && changes->repeats_above[n];
      } else if (n > 0 && !changed_[n] && !changed_[n - 1]) {
        // Two rows that both kept their pixels still repeat each other or not, as they did.
        repeats_above = last_repeats_above_[n];
      } else {
        repeats_above = n > 0 && std::memcmp(native_row(n), native_row(n - 1), row_bytes) == 0;
      }
    } else if (last_repeats_above_[n] &&
               std::memcmp(native_row(n), native_row(n - 1), row_bytes) == 0) {
      changed_[n] = changed_[n - 1];
      repeats_above = true;
    } else {
      changed_[n] = std::memcmp(native_row(n), last_row(n), row_bytes) != 0;
      repeats_above = n > 0 && !last_repeats_above_[n] && (changed_[n] || changed_[n - 1]) &&
                      std::memcmp(native_row(n), native_row(n - 1), row_bytes) == 0;
    }
    last_repeats_above_[n] = repeats_above;
    same_as_[n] = repeats_above ? same_as_[n - 1] : n;
    if (changed_[n]) {
      expanded_fresh_[n] = 0;
      if (!told) std::memcpy(last_row(n), native_row(n), row_bytes);
    }
    if (whole_columns_ != 1 && same_as_[n] == n && !expanded_fresh_[n]) {
      expand_row(native_row(n), expanded_.data() + static_cast<size_t>(n) * area.w);
      expanded_fresh_[n] = 1;
    }
  }
  last_picture_valid_ = !told;
  drawn_source_ = changes ? changes->source : 0;
  drawn_scan_ = changes ? changes->scan : 0;
  // Native rows as wide as the area are their own expansion.
  auto expanded_row = [&](int n) {
    return whole_columns_ == 1 ? native_row(same_as_[n])
                               : expanded_.data() + static_cast<size_t>(same_as_[n]) * area.w;
  };

  // The output rows whose native rows changed, in runs.
  const size_t out_bytes = static_cast<size_t>(area.w) * sizeof(uint32_t);
  int run_start = -1;
  for (int y = 0; y <= area.h; ++y) {
    const bool redraw = y < area.h && (changed_[rows_[y].first] || changed_[rows_[y].second]);
    if (redraw) {
      const ScaleStep& s = rows_[y];
      uint32_t* to = out.pixels + static_cast<size_t>(area.y + y) * out.pitch + area.x;
      const uint32_t* upper = expanded_row(s.first);
      const uint32_t* lower = expanded_row(s.second);
      if (upper == lower || s.weight == 0) {
        std::memcpy(to, upper, out_bytes);
      } else {
        blend_rows(upper, lower, s.weight, to, area.w);
      }
      if (run_start < 0) run_start = y;
    } else if (run_start >= 0) {
      if (!everything) written_.push_back({area.x, area.y + run_start, area.w, y - run_start});
      run_start = -1;
    }
  }
  return written_;
}

}  // namespace retrace::host
