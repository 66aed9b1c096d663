#pragma once
// Why a show asked for sound plays silently. The player itself gives no sign that it could not
// load its sample file, so the hosts say it once, when the show starts, with the file and the
// reason from DOS's record of the failure.
#include <optional>
#include <string>

#include "program/program.h"

namespace retrace::host {

// After start-up: the line to tell the user when sound was chosen but the player is not playing,
// nothing otherwise.
std::optional<std::string> silent_sound_note(const platform::Machine& machine,
                                             const Program& program);

}  // namespace retrace::host
