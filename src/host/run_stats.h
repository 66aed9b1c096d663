#pragma once
// The --stats line: one JSON object on standard error when a run ends, the same in both modes;
// the window adds how its pictures met the host display and how its sound met the audio device.
#include <cstdint>
#include <cstdio>
#include <optional>

namespace retrace::host {

// How a host's sound met its audio device.
struct AudioStats {
  uint64_t underruns = 0;
  double mean_latency_ms = 0;  // what was queued just after each refresh's sound went in
  double max_latency_ms = 0;
  uint64_t dropped_samples = 0;   // by the level controller
  uint64_t repeated_samples = 0;  // by the level controller
};

struct PictureCounts {
  uint64_t presented = 0;
  uint64_t dropped = 0;   // emulated refreshes the host never showed
  uint64_t repeated = 0;  // host refreshes that showed no new picture
  uint64_t drawn = 0;     // presented pictures that were drawn: not the same as the one on show
};

struct WindowFigures {
  PictureCounts pictures;
  std::optional<AudioStats> sound;  // none without an audio device: the figures are null
  const char* presenter = "";       // how the window draws: "gpu" or "software"
};

struct RunStats {
  uint32_t frames = 0;
  double virtual_seconds = 0;
  double wall_seconds = 0;
  std::optional<WindowFigures> window;  // the window only
};

void print_run_stats(const RunStats& stats, std::FILE* out);

}  // namespace retrace::host
