#pragma once
#include "program/program.h"

namespace retrace {

// The program's entry point: asks about sound, sets mode 0Eh, initialises, starts the sample
// player if sound was chosen and runs the frame loop. Ends only through DOS's terminate.
[[noreturn]] void start_up(Program& program);
void initialise(Program& program);

}  // namespace retrace
