#include "host/run_stats.h"

namespace retrace::host {

void print_run_stats(const RunStats& stats, std::FILE* out) {
  std::fprintf(out, "{\"frames\": %u, \"virtual_seconds\": %.6f, \"wall_seconds\": %.6f",
               stats.frames, stats.virtual_seconds, stats.wall_seconds);
  if (!stats.window) {
    std::fputs("}\n", out);
    return;
  }
  const PictureCounts& pictures = stats.window->pictures;
  std::fprintf(out,
               ", \"presenter\": \"%s\", \"presented\": %llu, \"drawn\": %llu, \"dropped\": %llu, "
               "\"repeated\": %llu",
               stats.window->presenter, static_cast<unsigned long long>(pictures.presented),
               static_cast<unsigned long long>(pictures.drawn),
               static_cast<unsigned long long>(pictures.dropped),
               static_cast<unsigned long long>(pictures.repeated));
  if (const auto& sound = stats.window->sound) {
    std::fprintf(out,
                 ", \"underruns\": %llu, \"audio_latency_mean_ms\": %.2f, "
                 "\"audio_latency_max_ms\": %.2f",
                 static_cast<unsigned long long>(sound->underruns), sound->mean_latency_ms,
                 sound->max_latency_ms);
  } else {
    std::fputs(
        ", \"underruns\": null, \"audio_latency_mean_ms\": null, \"audio_latency_max_ms\": null",
        out);
  }
  std::fputs("}\n", out);
}

}  // namespace retrace::host
