#pragma once
// The big scroller: the scroll text in 32x32 letters of three planes, each with a half-height,
// upside-down reflection in plane 0, drawn one plane per frame just right of the visible window
// while the display start walks along the scroll area's 160-byte rows.
#include <array>
#include <cstddef>
#include <cstdint>

#include "control/text_encoding.h"

namespace retrace {

struct Program;

inline constexpr size_t big_font_size = 23040;  // three banks of 60 glyphs of 128 bytes
inline constexpr size_t big_font_bank_size = 7680;
inline constexpr size_t big_glyph_size = 128;
inline constexpr size_t scroll_text_size = 5356;
inline constexpr uint16_t scroll_text_restart = 70;  // the first 70 bytes are shown once
inline constexpr uint8_t scroll_code_restart = 0;
inline constexpr uint8_t scroll_code_pause = 1;
inline constexpr uint8_t scroll_code_blank = 0x20;

struct ScrollerState {
  std::array<uint8_t, big_font_size> big_font{};
  std::array<uint8_t, scroll_text_size> scroll_text{};
  uint16_t scroll_text_position = 0;
  uint8_t text_key = text_starting_key;
};

void load_scroller_files(Program& program);
// The code of the letter due now: 1 (a pause) or 2..255. A restart takes no frame.
uint8_t next_scroll_code(Program& program);
void scroller_step(Program& program, uint8_t code);

}  // namespace retrace
