#include "platform/video/scan_out.h"

#include <array>
#include <atomic>
#include <cstring>

#include "platform/video/video_adapter.h"

namespace retrace::platform {
namespace {

// expand_bits[b] holds bit (7 - i) of b in byte i: one plane's byte spread over eight pixels.
constexpr std::array<uint64_t, 256> make_expand_table() {
  std::array<uint64_t, 256> table{};
  for (int b = 0; b < 256; ++b) {
    uint64_t spread = 0;
    for (int i = 0; i < 8; ++i) {
      if (b & (0x80 >> i)) spread |= uint64_t{1} << (8 * i);
    }
    table[b] = spread;
  }
  return table;
}
constexpr std::array<uint64_t, 256> expand_bits = make_expand_table();

std::array<uint32_t, 16> colours_in(const std::array<uint32_t, 16>& xrgb, PixelLayout layout) {
  if (layout == PixelLayout::xrgb) return xrgb;
  std::array<uint32_t, 16> out{};
  for (size_t i = 0; i < out.size(); ++i) {
    const uint32_t c = xrgb[i];
    const std::array<uint8_t, 4> bytes = {
        static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c), 0xFF};
    std::memcpy(&out[i], bytes.data(), sizeof out[i]);
  }
  return out;
}

// Every pixel is drawn anew each refresh, so a picture of the right size need not be cleared.
void fit(Picture& picture, uint32_t width, uint32_t height) {
  if (picture.width != static_cast<int>(width) || picture.height != static_cast<int>(height) ||
      picture.pixels.size() != size_t{width} * height) {
    picture.resize(static_cast<int>(width), static_cast<int>(height));
  }
}

// The 64-bit word of one byte column's eight pixel values: pixel i's in byte i (left first).
inline uint64_t column_values(uint8_t p0, uint8_t p1, uint8_t p2, uint8_t p3, uint64_t enable) {
  return (expand_bits[p0] | expand_bits[p1] << 1 | expand_bits[p2] << 2 | expand_bits[p3] << 3) &
         enable;
}

// Two neighbouring pixels' values (left in the low nibble) to their two colours, left first.
std::array<uint64_t, 256> pair_colours_of(const std::array<uint32_t, 16>& colours) {
  std::array<uint64_t, 256> pair_colours{};
  for (int pair = 0; pair < 256; ++pair)
    pair_colours[pair] = colours[pair & 0x0F] | uint64_t{colours[pair >> 4]} << 32;
  return pair_colours;
}

inline uint32_t* put_column(uint64_t values, const std::array<uint64_t, 256>& pair_colours,
                            uint32_t* out) {
  // Byte 2k now holds pixel 2k's value and, in its high nibble, pixel 2k+1's.
  const uint64_t pairs = values | values >> 4;
  for (int k = 0; k < 4; ++k) {
    const uint64_t two = pair_colours[(pairs >> (16 * k)) & 0xFF];
    std::memcpy(out, &two, sizeof two);
    out += 2;
  }
  return out;
}

// Walks the displayed scan lines as the CRT controller does: `line(n, row_address, first)` for
// each, `first` false for a line that repeats the row above's address (a double-scanned row).
template <typename Line>
void walk_scan_lines(const CrtController& crtc, Line&& line) {
  const uint32_t lines = crtc.displayed_scan_lines();
  const uint32_t pitch = crtc.row_pitch();
  const uint32_t lines_per_row = crtc.scan_lines_per_row();
  const uint32_t line_compare = crtc.line_compare();
  uint32_t row_address = crtc.latched_start_address();
  uint32_t line_in_row = 0;
  for (uint32_t n = 0; n < lines; ++n) {
    line(n, row_address, n == 0 || line_in_row == 0);
    if (n == line_compare) {
      row_address = 0;
      line_in_row = 0;
    } else if (++line_in_row == lines_per_row) {
      line_in_row = 0;
      row_address += pitch;
    }
  }
}

void scan_out_graphics(const VideoAdapter& adapter, Picture& picture, PixelLayout layout) {
  const CrtController& crtc = adapter.crtc();
  const auto& planes = adapter.memory().planes;
  const std::array<uint64_t, 256> pair_colours =
      pair_colours_of(colours_in(adapter.pixel_colours(), layout));
  const uint32_t bytes_per_line = crtc.displayed_columns();
  const uint32_t width = bytes_per_line * 8;
  fit(picture, width, crtc.displayed_scan_lines());
  const uint64_t enable = uint64_t{adapter.attributes().plane_enable()} * 0x0101010101010101ull;

  uint32_t* out = picture.pixels.data();
  walk_scan_lines(crtc, [&](uint32_t, uint32_t row_address, bool first) {
    // A line from the same address as the one above is the same pixels.
    if (!first) {
      std::memcpy(out, out - width, width * sizeof *out);
      out += width;
      return;
    }
    for (uint32_t column = 0; column < bytes_per_line; ++column) {
      const uint16_t address = static_cast<uint16_t>(row_address + column);
      out = put_column(column_values(planes[0][address], planes[1][address], planes[2][address],
                                     planes[3][address], enable),
                       pair_colours, out);
    }
  });
}

void scan_out_text(const VideoAdapter& adapter, uint64_t refresh_number, Picture& picture,
                   PixelLayout layout) {
  const CrtController& crtc = adapter.crtc();
  const auto& planes = adapter.memory().planes;
  const auto& patterns = adapter.character_patterns();
  const std::array<uint32_t, 16> colours = colours_in(adapter.pixel_colours(), layout);
  const uint32_t columns = crtc.displayed_columns();
  const uint32_t cell_height = crtc.character_scan_lines();
  const uint32_t cell_width = adapter.character_width();
  const uint32_t rows = crtc.displayed_scan_lines() / cell_height;
  fit(picture, columns * cell_width, rows * cell_height);

  // The cursor blinks at a sixteenth of the refresh rate, blinking characters at half that.
  const bool cursor_phase_on = (refresh_number / 16) % 2 == 0;
  const bool blink_phase_on = (refresh_number / 32) % 2 == 0;
  const bool blink_enabled = adapter.attributes().mode_control() & 0x08;
  const uint32_t cursor = crtc.cursor_location();
  const uint32_t start = crtc.latched_start_address();

  for (uint32_t row = 0; row < rows; ++row) {
    for (uint32_t column = 0; column < columns; ++column) {
      const uint32_t cell = start + row * columns + column;
      const uint16_t offset = static_cast<uint16_t>(2 * cell);
      const uint8_t character = planes[0][offset];
      const uint8_t attribute = planes[1][offset];
      uint32_t foreground = colours[attribute & 0x0F];
      const uint32_t background = colours[(attribute >> 4) & (blink_enabled ? 0x07 : 0x0F)];
      if (blink_enabled && (attribute & 0x80) && !blink_phase_on) foreground = background;
      const bool cursor_here = cell == cursor && cursor_phase_on && !crtc.cursor_disabled();
      for (uint32_t y = 0; y < cell_height; ++y) {
        const uint8_t pattern =
            character < 128 ? patterns[character * 8u + y * 8u / cell_height] : 0;
        const bool cursor_line =
            cursor_here && y >= crtc.cursor_start_line() && y <= crtc.cursor_end_line();
        uint32_t* out =
            &picture.pixels[(row * cell_height + y) * picture.width + column * cell_width];
        for (uint32_t x = 0; x < cell_width; ++x) {
          const bool lit = cursor_line || (x < 8 && (pattern & (0x80 >> x)));
          out[x] = lit ? foreground : background;
        }
      }
    }
  }
}

}  // namespace

void scan_out(const VideoAdapter& adapter, uint64_t refresh_number, Picture& picture,
              PixelLayout layout) {
  if (adapter.graphics_mode()) {
    scan_out_graphics(adapter, picture, layout);
  } else {
    scan_out_text(adapter, refresh_number, picture, layout);
  }
}

ChangedLinesScanOut::ChangedLinesScanOut() {
  static std::atomic<uint64_t> made{0};
  id_ = ++made;
}

void ChangedLinesScanOut::scan_out(const VideoAdapter& adapter, uint64_t refresh_number,
                                 Picture& picture) {
  ++scan_;
  last_was_graphics_ = adapter.graphics_mode();
  if (last_was_graphics_) {
    scan_out_graphics(adapter, picture);
    return;
  }
  // Text (the prompt) is drawn whole: the cursor's blinking changes it without any write.
  platform::scan_out(adapter, refresh_number, picture);
  lines_written_ = static_cast<uint32_t>(picture.height);
  lines_read_ = lines_written_;
  look_known_ = false;
  written_ = {};
}

void ChangedLinesScanOut::describe_last(LineChanges& changes) const {
  changes.source = last_was_graphics_ ? id_ : 0;
  changes.scan = scan_;
  if (last_was_graphics_) {
    changes.changed_at.assign(changed_at_.begin(), changed_at_.end());
    changes.repeats_above.assign(repeats_above_.begin(), repeats_above_.end());
  } else {
    changes.changed_at.clear();
    changes.repeats_above.clear();
  }
}

void ChangedLinesScanOut::forget(const Picture& picture) {
  for (Written& w : written_)
    if (w.pixels == picture.pixels.data()) w = {};
}

uint64_t ChangedLinesScanOut::last_written(const Picture& picture) const {
  for (const Written& w : written_)
    if (w.pixels && w.pixels == picture.pixels.data()) return w.scan;
  return 0;
}

void ChangedLinesScanOut::remember(const Picture& picture) {
  forget(picture);
  if (picture.pixels.empty()) return;
  written_[next_slot_] = {picture.pixels.data(), scan_};
  next_slot_ = (next_slot_ + 1) % written_.size();
}

void ChangedLinesScanOut::scan_out_graphics(const VideoAdapter& adapter, Picture& picture) {
  const CrtController& crtc = adapter.crtc();
  const auto& planes = adapter.memory().planes;
  Look look;
  look.colours = adapter.pixel_colours();
  look.plane_enable = adapter.attributes().plane_enable();
  look.bytes_per_line = crtc.displayed_columns();
  look.lines = crtc.displayed_scan_lines();
  const uint32_t bytes_per_line = look.bytes_per_line;
  const uint32_t width = bytes_per_line * 8;
  const size_t line_size = size_t{bytes_per_line} * plane_count;
  const bool everything_changed = !look_known_ || !(look == look_);
  if (everything_changed) {
    look_ = look;
    look_known_ = true;
    line_bytes_.assign(line_size * look.lines, 0);
    changed_at_.assign(look.lines, 0);
    line_address_.assign(look.lines, unknown_address);
    row_bytes_.assign(line_size, 0);
  }
  // A line shown from the same address as at the last scan-out, where nothing was written since,
  // still has its bytes: it is neither read nor compared.
  const MemoryWrites& writes = adapter.memory_writes();
  const bool writes_known = !everything_changed && writes.identity() == seen_identity_;
  // A picture of another size is made anew, and every line of it written.
  const bool same_size = picture.width == static_cast<int>(width) &&
                         picture.height == static_cast<int>(look.lines) &&
                         picture.pixels.size() == size_t{width} * look.lines;
  const uint64_t written_at = same_size ? last_written(picture) : 0;
  fit(picture, width, look.lines);

  const std::array<uint64_t, 256> pair_colours = pair_colours_of(look.colours);
  const uint64_t enable = uint64_t{look.plane_enable} * 0x0101010101010101ull;
  uint32_t* const pixels = picture.pixels.data();
  lines_written_ = 0;
  lines_read_ = 0;
  repeats_above_.assign(look.lines, 0);
  // The current row's bytes in each plane, once looked up: in the planes themselves, or gathered
  // into row_bytes_ where the row wraps at 64 KB.
  std::array<const uint8_t*, plane_count> row_planes{};
  bool row_found = false;
  uint32_t above_was_at = unknown_address;  // where the line above was read from before
  walk_scan_lines(crtc, [&](uint32_t n, uint32_t row_address, bool first) {
    const uint32_t from = row_address & (plane_size - 1);
    if (first) row_found = false;
    repeats_above_[n] = !first;
    const uint32_t was_at = line_address_[n];
    const bool untouched =
        writes_known && was_at == from && !writes.written_since(from, bytes_per_line, seen_count_);
    // Every line's kept bytes are those at its address as of the last scan-out, so a line that
    // was shown from the same address as the line above then, and is now, changed as it did.
    const bool as_above = !first && was_at == above_was_at && was_at != unknown_address;
    above_was_at = was_at;
    line_address_[n] = from;
    uint8_t* kept = line_bytes_.data() + line_size * n;
    if (!untouched && as_above) {
      if (changed_at_[n - 1] == scan_) {
        std::memcpy(kept, kept - line_size, line_size);
        changed_at_[n] = scan_;
      }
    } else if (!untouched) {
      ++lines_read_;
      if (!row_found) {
        const bool wraps = from + bytes_per_line > plane_size;
        for (int p = 0; p < plane_count; ++p) {
          if (!wraps) {
            row_planes[p] = planes[p].data() + from;
            continue;
          }
          uint8_t* to = row_bytes_.data() + size_t{bytes_per_line} * p;
          for (uint32_t column = 0; column < bytes_per_line; ++column)
            to[column] = planes[p][static_cast<uint16_t>(row_address + column)];
          row_planes[p] = to;
        }
        row_found = true;
      }
      // Compared plane by plane where they are; from the first plane that differs on, copied.
      bool differs = everything_changed;
      for (int p = 0; p < plane_count; ++p) {
        uint8_t* kept_plane = kept + size_t{bytes_per_line} * p;
        if (!differs && std::memcmp(kept_plane, row_planes[p], bytes_per_line) == 0) continue;
        std::memcpy(kept_plane, row_planes[p], bytes_per_line);
        differs = true;
      }
      if (differs) changed_at_[n] = scan_;
    }
    if (changed_at_[n] <= written_at) return;  // this picture holds the line as it is now
    ++lines_written_;
    uint32_t* out = pixels + size_t{n} * width;
    // The line above is up to date by now, whether it was written or kept.
    if (!first) {
      std::memcpy(out, out - width, width * sizeof *out);
      return;
    }
    // The kept bytes are the line's as they are now, whether read again or not.
    const uint8_t* p0 = kept;
    const uint8_t* p1 = p0 + bytes_per_line;
    const uint8_t* p2 = p1 + bytes_per_line;
    const uint8_t* p3 = p2 + bytes_per_line;
    for (uint32_t column = 0; column < bytes_per_line; ++column)
      out = put_column(column_values(p0[column], p1[column], p2[column], p3[column], enable),
                       pair_colours, out);
  });
  seen_identity_ = writes.identity();
  seen_count_ = writes.count();
  remember(picture);
}

}  // namespace retrace::platform
