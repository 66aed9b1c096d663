#include "platform/video/scan_out.h"

#include <array>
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

void scan_out_graphics(const VideoAdapter& adapter, Picture& picture, PixelLayout layout) {
  const CrtController& crtc = adapter.crtc();
  const auto& planes = adapter.memory().planes;
  const std::array<uint32_t, 16> colours = colours_in(adapter.pixel_colours(), layout);
  // Two neighbouring pixels' values (left in the low nibble) to their two colours, left first.
  std::array<uint64_t, 256> pair_colours{};
  for (int pair = 0; pair < 256; ++pair)
    pair_colours[pair] = colours[pair & 0x0F] | uint64_t{colours[pair >> 4]} << 32;
  const uint32_t bytes_per_line = crtc.displayed_columns();
  const uint32_t lines = crtc.displayed_scan_lines();
  const uint32_t width = bytes_per_line * 8;
  fit(picture, width, lines);

  const uint64_t enable = uint64_t{adapter.attributes().plane_enable()} * 0x0101010101010101ull;
  const uint32_t pitch = crtc.row_pitch();
  const uint32_t lines_per_row = crtc.scan_lines_per_row();
  const uint32_t line_compare = crtc.line_compare();

  uint32_t row_address = crtc.latched_start_address();
  uint32_t line_in_row = 0;
  uint32_t* out = picture.pixels.data();
  for (uint32_t line = 0; line < lines; ++line) {
    // A line from the same address as the one above (a double-scanned row) is the same pixels.
    if (line > 0 && line_in_row > 0) {
      std::memcpy(out, out - width, width * sizeof *out);
      out += width;
    } else {
      for (uint32_t column = 0; column < bytes_per_line; ++column) {
        const uint16_t address = static_cast<uint16_t>(row_address + column);
        const uint64_t values =
            (expand_bits[planes[0][address]] | expand_bits[planes[1][address]] << 1 |
             expand_bits[planes[2][address]] << 2 | expand_bits[planes[3][address]] << 3) &
            enable;
        // Byte 2k now holds pixel 2k's value and, in its high nibble, pixel 2k+1's.
        const uint64_t pairs = values | values >> 4;
        for (int k = 0; k < 4; ++k) {
          const uint64_t two = pair_colours[(pairs >> (16 * k)) & 0xFF];
          std::memcpy(out, &two, sizeof two);
          out += 2;
        }
      }
    }
    if (line == line_compare) {
      row_address = 0;
      line_in_row = 0;
    } else if (++line_in_row == lines_per_row) {
      line_in_row = 0;
      row_address += pitch;
    }
  }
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

}  // namespace retrace::platform
