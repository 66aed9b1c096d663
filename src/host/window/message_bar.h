#pragma once
// Lines of text in a bar across the bottom of a picture, in the 8x8 character patterns the show
// itself uses: how the window shows a watched show's failing check over the last good show.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/video/picture.h"

namespace retrace::host {

// The lines as the bar shows them: each broken at spaces to the picture's width in characters,
// at most `most_lines` in all (the last one saying how many more there are).
std::vector<std::string> message_bar_lines(const std::vector<std::string>& messages, int columns,
                                           int most_lines);

// Draws `lines` (from message_bar_lines) in a bar at the bottom of `picture`.
void draw_message_bar(platform::Picture& picture, const std::vector<std::string>& lines,
                      const std::array<uint8_t, 1024>& rom_font);

inline constexpr uint32_t message_bar_colour = 0xAA0000;
inline constexpr uint32_t message_text_colour = 0xFFFF55;

}  // namespace retrace::host
