/*
 * Prepares a line of text and moves it along a curved path. Font and decoded text are loaded once;
 * build_wave_line then turns text, path table and row map into one record per cell, and
 * draw_wave_line copies those records to plane 3. The text also carries control codes, which
 * switch on all planes, hold the line while its letters flip, or end the text.
 */
#include "effects/wave_line.h"

#include "effects/display_setup.h"
#include "program/data_files.h"
#include "program/video_access.h"

namespace retrace {
namespace {

constexpr std::array<char, 10> text_file_name{"text2.cod"};
constexpr uint16_t row_bytes = 160;
constexpr int flat_row = 45;
constexpr uint16_t flat_height = 160;
constexpr uint8_t blank = 0x20;

// One period of the path, 80 entries; the table holds it twice and then the flat path.
constexpr uint16_t wave_period[80] = {
    160, 163, 166, 169, 173, 176, 179, 182, 185, 187, 190, 192, 194, 196, 197, 199,
    200, 201, 201, 201, 201, 201, 201, 200, 199, 198, 196, 194, 192, 190, 188, 185,
    183, 180, 177, 174, 170, 167, 164, 160, 157, 154, 150, 147, 144, 141, 138, 135,
    132, 130, 128, 126, 124, 122, 121, 120, 119, 118, 118, 118, 118, 118, 119, 120,
    121, 122, 124, 126, 128, 130, 133, 136, 139, 141, 145, 148, 151, 154, 158, 161};

constexpr std::array<uint16_t, wave_table_size> make_wave_table() {
  std::array<uint16_t, wave_table_size> table{};
  for (size_t i = 0; i < table.size(); ++i) table[i] = i < 160 ? wave_period[i % 80] : flat_height;
  return table;
}

// Glyph row numbers per map, stored as byte offsets within a 16-byte glyph (twice the row).
constexpr std::array<std::array<uint16_t, 8>, 7> make_row_maps() {
  // Maps 0 to 6 squeeze the glyph to its row 3 alone and open it again upside down; row 7 fills
  // the cell rows left over.
  constexpr int rows[7][8] = {{0, 1, 2, 3, 4, 5, 6, 7}, {7, 0, 2, 3, 4, 6, 7, 7},
                              {7, 7, 1, 3, 5, 7, 7, 7}, {7, 7, 7, 3, 7, 7, 7, 7},
                              {7, 7, 5, 3, 1, 7, 7, 7}, {7, 6, 4, 3, 2, 0, 7, 7},
                              {6, 5, 4, 3, 2, 1, 0, 7}};
  std::array<std::array<uint16_t, 8>, 7> maps{};
  for (int m = 0; m < 7; ++m)
    for (int k = 0; k < 8; ++k) maps[m][k] = static_cast<uint16_t>(2 * rows[m][k]);
  return maps;
}

// A byte of the decoded text; past the buffer's end the text reads as zeros, which end it.
uint8_t wave_text_at(const WaveLineState& state, uint16_t index) {
  return index < state.wave_text.size() ? state.wave_text[index] : 0;
}

}  // namespace

const std::array<uint16_t, wave_table_size> wave_table = make_wave_table();
const std::array<std::array<uint16_t, 8>, 7> row_maps = make_row_maps();

void build_wave_font(Program& program) {
  WaveLineState& state = program.wave;
  const platform::FarPointer rom = platform::Bios::rom_font_address;
  for (uint16_t i = 0; i < platform::rom_font_size; ++i) {
    const uint8_t byte =
        program.computer.read_byte({rom.segment, static_cast<uint16_t>(rom.offset + i)});
    uint16_t pattern = 0;
    // Each bit becomes two, so 0x81 gives 0xC003, stored high byte first to keep the left half at
    // the lower address.
    for (int bit = 0; bit < 8; ++bit) {
      if (byte & (1u << bit)) pattern |= static_cast<uint16_t>(3u << (2 * bit));
    }
    state.wave_font[2 * i] = static_cast<uint8_t>(pattern >> 8);
    state.wave_font[2 * i + 1] = static_cast<uint8_t>(pattern);
  }
}

void load_wave_text(Program& program) {
  WaveLineState& state = program.wave;
  const uint16_t handle = open_data_file(program, text_file_name, access_read_write);
  read_data_file(program, handle, static_cast<uint16_t>(wave_text_raw_size), state.wave_text_raw);
  // Replaces the file's first byte; text_encoding.cpp checks that this one decodes to 1 to 32
  // under the starting key.
  state.wave_text_raw[0] = blank;
  size_t length = 0;
  for (size_t i = 0; i < state.wave_text_raw.size() && length < wave_text_max_characters; ++i) {
    const uint8_t code = decode_text_byte(state.wave_text_raw[i], state.text_key);
    ++state.text_key;
    if (code == wave_code_end) break;
    state.wave_text[2 * length] = code;
    state.wave_text[2 * length + 1] = blank;
    ++length;
  }
}

void build_wave_line(Program& program) {
  WaveLineState& state = program.wave;
  state.wave_toggle ^= 1;
  // While the line moves, the shift alternates between 1 and 0: one build places the cells 8
  // pixels left, the next starts one text entry later unshifted, 16 pixels on in all.
  const uint16_t shift = state.wave_toggle & state.wave_moving;
  uint16_t j = state.wave_text_position;
  state.wave_text_position = static_cast<uint16_t>(state.wave_text_position + shift);
  // From phase 0 on, entry lies in 0 to 80 and the last of 40 cells reads at most 80 + 78 = 158,
  // inside the two periods. A negative phase reaches further, to the flat path. The wrap tests for
  // exactly 160, so the phase must stay even.
  const int entry = 80 - state.wave_toggle - state.wave_phase / 2;
  state.wave_phase = static_cast<int16_t>(state.wave_phase + 2);
  if (state.wave_phase == 160) state.wave_phase = 0;

  for (int i = 0; i < wave_cells; ++i) {
    const int height = wave_table[static_cast<size_t>(entry + 2 * i)];
    // Heights 118 to 201 give rows 34 to 55: 41 >> 2 is 10, and -42 >> 2 rounds down to -11.
    const int row = flat_row + ((height - 160) >> 2);
    const uint16_t product = static_cast<uint16_t>(static_cast<uint8_t>(row) * uint8_t{row_bytes});
    ColumnRecord& record = state.column_records[i];
    record.offset = static_cast<uint16_t>(product - shift);

    uint8_t c = wave_text_at(state, j++);
    // Reveal and hold codes act only in the last cell, where they enter, and that cell shows the
    // character after them.
    if (i == wave_cells - 1) {
      for (;;) {
        if (c == wave_code_reveal) {
          set_plane_enable(program, 0x0F);
          c = wave_text_at(state, j++);
        } else if (c == wave_code_hold && state.wave_moving == 1) {
          state.wave_moving = 0;
          state.hold_counter = hold_builds;
          c = wave_text_at(state, j++);
        } else {
          break;
        }
      }
    }
    if (c == wave_code_end) state.wave_text_position = 0;
    // Control codes show as blanks, and so do codes above 127, which have no glyph.
    if (c < 0x20 || c >= 0x80) c = blank;
    const auto& map = row_maps[state.row_map_index];
    for (int k = 0; k < 8; ++k) {
      const size_t at = size_t{c} * 16 + map[k];
      record.glyph_rows[k] =
          static_cast<uint16_t>(state.wave_font[at] | state.wave_font[at + 1] << 8);
    }
  }

  if (state.wave_moving != 1) {
    // The clock rotates its eight bits, and each 1 that arrives in bit 0 moves the row map one
    // step, from 0 to 6 and back.
    state.flip_clock = static_cast<uint8_t>(state.flip_clock << 1 | state.flip_clock >> 7);
    if (state.flip_clock & 1) {
      state.row_map_index = static_cast<uint16_t>(state.row_map_index + state.row_map_step);
      if (state.row_map_index == 0) state.row_map_step = 1;
      if (state.row_map_index == 6) state.row_map_step = -1;
    }
    if (--state.hold_counter == 0) {
      state.wave_moving = 1;
      // Steps past the hold code, which the last cell would otherwise meet again and start another
      // hold.
      ++state.wave_text_position;
    }
  }
}

void draw_wave_line(Program& program) {
  select_map_mask(program);
  write_map_mask(program, 0x08);
  for (int i = 0; i < wave_cells; ++i) {
    const ColumnRecord& record = program.wave.column_records[i];
    // Starts one row above the record's row, at byte 1 or, when shifted, 0: row 45 gives 7200 -
    // 159 = 7041. The blank rows around the glyph wipe out the previous frame's letters as the
    // cell moves up or down.
    uint16_t p = static_cast<uint16_t>(record.offset - 159 + 2 * i);
    for (int row = 0; row < 16; ++row) {
      const uint16_t word = row >= 4 && row < 12 ? record.glyph_rows[row - 4] : 0;
      write_video_word(program, p, word);
      p = static_cast<uint16_t>(p + row_bytes);
    }
  }
}

}  // namespace retrace
