#pragma once
// How far a run can go: the virtual clock counts a run's time in 64 bits, about 14 days of show.
// Every option that names a frame or a length of show is held to it here, in both programs.
#include <cstdint>
#include <string>

#include "platform/machine.h"

namespace retrace::app {

// Empty when a run on `adapter` reaches `frame`; else why not ("--frame 4294967295: a run reaches
// frame 86080808 at the most (about 14 days of show)").
std::string frame_beyond_run(const std::string& option, uint64_t frame,
                             platform::AdapterKind adapter);

// The same for a length of show in seconds.
std::string seconds_beyond_run(const std::string& option, double seconds,
                               platform::AdapterKind adapter);

}  // namespace retrace::app
