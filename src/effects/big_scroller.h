#pragma once
// The big scroller: the scroll text in 32x32 letters of three planes, each with a half-height,
// upside-down reflection in plane 0, drawn one plane per frame just right of the visible window
// while the display start walks along the scroll area's 160-byte rows.
#include <array>
#include <cstdint>

#include "program/program.h"

namespace retrace {

void load_scroller_files(Program& program);
// The code of the letter due now: 1 (a pause) or 2..255. A restart takes no frame.
uint8_t next_scroll_code(Program& program);
void scroller_step(Program& program, uint8_t code);

}  // namespace retrace
