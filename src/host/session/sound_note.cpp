#include "host/session/sound_note.h"

namespace retrace::host {

std::optional<std::string> silent_sound_note(const platform::Machine& machine,
                                             const Program& program) {
  const PlayerVariables& player = program.player.player_variables;
  if (program.control.sound_enabled != 1 || player.playing != 0) return std::nullopt;
  const std::string file_name(player.file_name);
  const auto& failure = machine.dos().last_failure();
  // The sample file is the last file the program loads, so a failure on record is its own.
  const std::string why = failure ? "cannot load " + failure->file_name + ": " + failure->reason
                                  : "cannot load " + file_name;
  return "no sound: " + why + "; the show plays silently";
}

}  // namespace retrace::host
