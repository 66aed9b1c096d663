#pragma once
// The big scroller's state: the font, the scroll text and where it stands.
#include <array>
#include <cstddef>
#include <cstdint>

#include "program/formats.h"
#include "program/text_encoding.h"

namespace retrace {

struct ScrollerState {
  std::array<uint8_t, big_font_size> big_font{};
  std::array<uint8_t, scroll_text_size> scroll_text{};
  uint16_t scroll_text_position = 0;
  uint8_t text_key = text_starting_key;
};

}  // namespace retrace
