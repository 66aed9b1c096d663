#pragma once
// One run of the player: the show it plays chosen, then played in the window or headless, and
// how it ended told on standard error.
#include "app/player/player_options.h"
#include "host/show_outputs.h"
#include "platform/exit_status.h"

namespace retrace::app {

// Plays `show` (checked, all but its data source) as `arguments` ask.
ExitStatus run_player(const PlayerArguments& arguments, host::ShowOptions show);

// Says `message` in the player's voice as the error it is; returns `status`.
ExitStatus player_error(ExitStatus status, const std::string& message);

}  // namespace retrace::app
