#pragma once
// What the option table cannot check by itself: the values that must be read (the ROM font, the
// typed keys, N:FILE) or weighed against each other and against the length of a run.
#include <string>

#include "app/player/player_options.h"
#include "host/show_outputs.h"
#include "platform/exit_status.h"

namespace retrace::app {

// Fills `show` from `arguments`, all but the data source. Returns ExitStatus::done, or the status
// of the first refusal with `error` saying what it is.
ExitStatus check_player_arguments(const PlayerArguments& arguments, host::ShowOptions& show,
                                  std::string& error);

}  // namespace retrace::app
