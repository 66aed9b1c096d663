#pragma once
// The wave text line: one line of 40 cells of 16x8 pixels in plane 3 over the picture, letters
// from the BIOS's 8x8 patterns doubled in width, moving left 8 pixels per frame along a path that
// stays flat for the first 3347 frames and then becomes a sine wave rolling right. Each frame
// draws the cells the previous frame built, then builds the next frame's.
#include <array>
#include <cstdint>

#include "program/program.h"

namespace retrace {

// The height of the path, and the glyph rows shown at each cell row during the flip.
extern const std::array<uint16_t, wave_table_size> wave_table;
extern const std::array<std::array<uint16_t, 8>, 7> row_maps;

void build_wave_font(Program& program);
void load_wave_text(Program& program);
void build_wave_line(Program& program);
void draw_wave_line(Program& program);

}  // namespace retrace
