/*
 * Runs the program's frames and pauses, and ends it when Esc is pressed.
 */
#pragma once
#include "program/program.h"

namespace retrace {

[[noreturn]] void frame_loop(Program& program);
void pause_loop(Program& program);
[[noreturn]] void shut_down(Program& program);
bool escape_pressed(Program& program);

}  // namespace retrace
