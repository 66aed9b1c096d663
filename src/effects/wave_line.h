#pragma once
// The wave text line: one line of 40 cells of 16x8 pixels in plane 3 over the picture, letters
// from the BIOS's 8x8 patterns doubled in width, moving left 8 pixels per frame along a path that
// stays flat for the first 3347 frames and then becomes a sine wave rolling right. Each frame
// draws the cells the previous frame built, then builds the next frame's.
#include <array>
#include <cstddef>
#include <cstdint>

#include "control/text_encoding.h"

namespace retrace {

struct Program;

inline constexpr size_t wave_font_size = 2048;  // 128 glyphs of 8 rows of 2 bytes
inline constexpr size_t wave_text_raw_size = 6314;
inline constexpr size_t wave_text_size = 6500;
// Every decoded character takes two bytes of wave_text (itself and a blank), so decoding stops
// here to leave at least one zero byte behind the text.
inline constexpr size_t wave_text_max_characters = 3249;
inline constexpr int wave_cells = 40;
inline constexpr size_t wave_table_size = 7010;
inline constexpr int16_t wave_phase_start = -6850;
inline constexpr uint16_t hold_builds = 192;
inline constexpr uint8_t wave_code_end = 0;
inline constexpr uint8_t wave_code_hold = 1;
inline constexpr uint8_t wave_code_reveal = 2;

struct ColumnRecord {
  uint16_t offset = 0;                   // row x 160 - shift
  std::array<uint16_t, 8> glyph_rows{};  // as words go to video memory: left byte low
};

struct WaveLineState {
  std::array<uint8_t, wave_font_size> wave_font{};
  std::array<uint8_t, wave_text_raw_size> wave_text_raw{};
  std::array<uint8_t, wave_text_size> wave_text{};
  uint8_t text_key = text_starting_key;
  uint16_t wave_text_position = 0;
  int16_t wave_phase = wave_phase_start;
  uint16_t wave_toggle = 1;
  uint16_t wave_moving = 1;
  uint16_t hold_counter = 0;
  uint16_t row_map_index = 0;
  int16_t row_map_step = 1;
  uint8_t flip_clock = 0x01;
  std::array<ColumnRecord, wave_cells> column_records{};
};

// The height of the path, and the glyph rows shown at each cell row during the flip.
extern const std::array<uint16_t, wave_table_size> wave_table;
extern const std::array<std::array<uint16_t, 8>, 7> row_maps;

void build_wave_font(Program& program);
void load_wave_text(Program& program);
void build_wave_line(Program& program);
void draw_wave_line(Program& program);

}  // namespace retrace
