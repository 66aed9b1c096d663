#pragma once
// The split screen: the upper scroll area shown from a moving display start, the lower split
// area always from offset 0, with palette registers 8..15 making plane 3 a white overlay.
#include <cstdint>

namespace retrace {

struct Program;

void set_plane_enable(Program& program, uint8_t mask);
void set_up_split_screen(Program& program);
void set_up_palette(Program& program);
// The CRTC start address, high byte (0Ch) first, then the low byte (0Dh).
void write_display_start(Program& program, uint16_t start);

}  // namespace retrace
