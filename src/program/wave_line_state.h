#pragma once
// The wave text line's state: its font, its text, the path, and the columns built for the next
// frame.
#include <array>
#include <cstddef>
#include <cstdint>

#include "program/formats.h"
#include "program/text_encoding.h"

namespace retrace {

inline constexpr size_t wave_font_size = 2048;  // 128 glyphs of 8 rows of 2 bytes
inline constexpr int wave_cells = 40;
inline constexpr size_t wave_table_size = 7010;
inline constexpr int16_t wave_phase_start = -6850;
inline constexpr uint16_t hold_builds = 192;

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

}  // namespace retrace
