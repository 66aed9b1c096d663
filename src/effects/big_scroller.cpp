#include "effects/big_scroller.h"

#include "program/data_files.h"
#include "program/video_access.h"

namespace retrace {
namespace {

constexpr std::array<char, 11> font_file_name{"font32.fnt"};
constexpr std::array<char, 10> text_file_name{"text1.cod"};
constexpr uint16_t letter_reference = 32080;  // scroll area + 80: just right of the window
constexpr uint16_t reflection_offset = 8157;  // 51 rows down, three bytes back
constexpr uint16_t row_bytes = 160;
constexpr int glyph_rows = 32;
constexpr int glyph_row_bytes = 4;

struct PhaseDraw {
  int bank;
  uint8_t map_mask;
  int destination_shift;  // from the reference offset
};
constexpr PhaseDraw plane_draws[3] = {{0, 0x01, 0}, {1, 0x02, -1}, {2, 0x04, -2}};

void restart_text(ScrollerState& state) {
  state.scroll_text_position = scroll_text_restart;
  state.text_key = text_key_at(scroll_text_restart);
}

// A text without its end code goes back to byte 70 as soon as it moves past its last byte, so
// that the position always names a byte of scroll_text.
void advance_text(ScrollerState& state) {
  ++state.scroll_text_position;
  ++state.text_key;
  if (state.scroll_text_position >= scroll_text_size) restart_text(state);
}

}  // namespace

void load_scroller_files(Program& program) {
  ScrollerState& state = program.scroller;
  select_map_mask(program);
  const uint16_t font = open_data_file(program, font_file_name, access_read_write);
  read_data_file(program, font, static_cast<uint16_t>(big_font_size), state.big_font);
  const uint16_t text = open_data_file(program, text_file_name, access_read_write);
  read_data_file(program, text, static_cast<uint16_t>(scroll_text_size), state.scroll_text);
}

uint8_t next_scroll_code(Program& program) {
  ScrollerState& state = program.scroller;
  bool just_restarted = false;
  for (;;) {
    const uint8_t code =
        decode_text_byte(state.scroll_text[state.scroll_text_position], state.text_key);
    if (code == scroll_code_restart) {
      // An end code at the restart position itself would restart for ever, with no frame and no
      // Esc test: it shows as a blank letter instead.
      if (just_restarted && state.scroll_text_position == scroll_text_restart) {
        return scroll_code_blank;
      }
      restart_text(state);
      just_restarted = true;
      continue;
    }
    if (code == scroll_code_pause) {
      advance_text(state);
      return scroll_code_pause;
    }
    return code;
  }
}

void scroller_step(Program& program, uint8_t code) {
  ScrollerState& state = program.scroller;
  const int glyph = code >= 32 && code <= 91 ? code - 32 : 0;
  const uint16_t reference =
      static_cast<uint16_t>(program.control.scroll_position + letter_reference);
  const uint8_t phase = program.control.draw_phase;

  if (phase <= 2) {
    const PhaseDraw& draw = plane_draws[phase];
    write_map_mask(program, draw.map_mask);
    const size_t source = draw.bank * big_font_bank_size + glyph * big_glyph_bytes;
    uint16_t destination = static_cast<uint16_t>(reference + draw.destination_shift);
    for (int row = 0; row < glyph_rows; ++row) {
      for (int k = 0; k < glyph_row_bytes; ++k) {
        write_video(program, static_cast<uint16_t>(destination + k),
                    state.big_font[source + row * glyph_row_bytes + k]);
      }
      destination = static_cast<uint16_t>(destination + row_bytes);
    }
  } else if (phase == 3) {
    // The reflection: every other glyph row of bank 0, upwards from row 51 of the letter's column.
    write_map_mask(program, 0x01);
    const size_t source = glyph * big_glyph_bytes;
    uint16_t destination = static_cast<uint16_t>(reference + reflection_offset);
    for (int row = 0; row < glyph_rows; row += 2) {
      for (int k = 0; k < glyph_row_bytes; ++k) {
        write_video(program, static_cast<uint16_t>(destination + k),
                    state.big_font[source + row * glyph_row_bytes + k]);
      }
      destination = static_cast<uint16_t>(destination - row_bytes);
    }
    advance_text(state);
  }
}

}  // namespace retrace
