/*
 * Turns an adapter's cap on frames into a refusal for an option's value; an empty string means the
 * value fits. The limit in seconds is derived from the same cap, so the two agree.
 */
#include "app/common/run_limits.h"

#include <cstdio>

namespace retrace::app {

std::string frame_beyond_run(const std::string& option, uint64_t frame,
                             platform::AdapterKind adapter) {
  const uint32_t longest = platform::max_frames_for(adapter);
  if (frame <= longest) return {};
  return option + " " + std::to_string(frame) + ": a run reaches frame " + std::to_string(longest) +
         " at the most (about 14 days of show)";
}

std::string seconds_beyond_run(const std::string& option, double seconds,
                               platform::AdapterKind adapter) {
  // Clock units in a frame over clock units in a second give a frame's length in seconds; the
  // casts keep the fraction.
  const double frame_seconds = static_cast<double>(platform::frame_period_for(adapter)) /
                               static_cast<double>(platform::units_per_second_for(
                                   platform::refresh_timing_of(adapter).dot_clock_hz));
  const double longest = platform::max_frames_for(adapter) * frame_seconds;
  if (seconds <= longest) return {};
  char given[32];
  std::snprintf(given, sizeof given, "%g", seconds);
  // The cast drops the fraction, so the message does not promise more than the limit.
  return option + " " + given + ": a run lasts " + std::to_string(static_cast<uint64_t>(longest)) +
         " seconds at the most (about 14 days of show)";
}

}  // namespace retrace::app
