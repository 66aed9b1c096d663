#pragma once
// How much of sp.smp the player plays and how long that lasts: the facts about a sample file that
// the check of a show and the kit's sample converters both state.
#include <cstddef>
#include <string>

#include "platform/virtual_clock.h"
#include "program/formats.h"

namespace retrace::kit {

// One sample per timer tick: the timer's input clock over the player's divisor.
inline constexpr double tick_rate_hz =
    static_cast<double>(platform::timer_clock_hz) / retrace::tick_divisor;  // about 16571.97
// The player's three reads (65535 + 65535 + 24894 bytes below the end of its last window) are all
// filled by a file of this many bytes; nothing beyond it is ever played.
inline constexpr size_t sample_file_capacity = 155964;
// The most bytes the player ever asks for (three reads of 65535); a longer file is no sample file.
inline constexpr size_t sample_file_read_limit = 3 * 65535;

// A number of samples as seconds at the tick rate, "9.38 s", rounded down so that a sound of the
// length a message names always fits its limit; every message about sample lengths uses this.
std::string sample_seconds_text(size_t samples, bool round_down = true);

}  // namespace retrace::kit
