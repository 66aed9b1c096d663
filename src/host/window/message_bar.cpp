#include "host/window/message_bar.h"

#include <algorithm>

namespace retrace::host {
namespace {

constexpr int glyph_size = 8;
constexpr int line_height = 10;
constexpr int bar_margin = 3;

}  // namespace

std::vector<std::string> message_bar_lines(const std::vector<std::string>& messages, int columns,
                                           int most_lines) {
  std::vector<std::string> lines;
  const auto width = static_cast<size_t>(std::max(columns, 8));
  for (const std::string& message : messages) {
    std::string rest = message;
    while (!rest.empty()) {
      if (rest.size() <= width) {
        lines.push_back(rest);
        break;
      }
      size_t cut = rest.rfind(' ', width);
      if (cut == std::string::npos || cut == 0) cut = width;
      lines.push_back(rest.substr(0, cut));
      rest = rest.substr(cut);
      if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
      rest = "  " + rest;  // a message's later lines stand indented under its first
    }
  }
  if (most_lines > 0 && lines.size() > static_cast<size_t>(most_lines)) {
    const size_t more = lines.size() - static_cast<size_t>(most_lines) + 1;
    lines.resize(static_cast<size_t>(most_lines) - 1);
    lines.push_back("... and " + std::to_string(more) + " more lines: retrace-kit check DIR");
  }
  return lines;
}

void draw_message_bar(platform::Picture& picture, const std::vector<std::string>& lines,
                      const std::array<uint8_t, 1024>& rom_font) {
  if (lines.empty() || picture.width <= 0 || picture.height <= 0) return;
  const int bar_height =
      std::min(picture.height, static_cast<int>(lines.size()) * line_height + 2 * bar_margin);
  const int top = picture.height - bar_height;
  for (int y = top; y < picture.height; ++y) {
    std::fill_n(picture.pixels.begin() + static_cast<std::ptrdiff_t>(y) * picture.width,
                picture.width, message_bar_colour);
  }
  for (size_t l = 0; l < lines.size(); ++l) {
    const int y0 = top + bar_margin + static_cast<int>(l) * line_height + 1;
    for (size_t c = 0; c < lines[l].size(); ++c) {
      const int x0 = bar_margin + static_cast<int>(c) * glyph_size;
      if (x0 + glyph_size > picture.width) break;
      const auto code = static_cast<uint8_t>(lines[l][c]) & 0x7F;
      for (int row = 0; row < glyph_size; ++row) {
        const int y = y0 + row;
        if (y >= picture.height) break;
        const uint8_t bits = rom_font[static_cast<size_t>(code) * glyph_size + row];
        for (int column = 0; column < glyph_size; ++column) {
          if (bits & (0x80 >> column)) {
            picture.pixels[static_cast<size_t>(y) * picture.width + x0 + column] =
                message_text_colour;
          }
        }
      }
    }
  }
}

}  // namespace retrace::host
