#include "host/run_stats.h"

namespace retrace::host {

void print_run_stats(const RunStats& stats, std::FILE* out) {
  std::fprintf(out, "{\"frames\": %u, \"virtual_seconds\": %.6f, \"wall_seconds\": %.6f",
               stats.frames, stats.virtual_seconds, stats.wall_seconds);
  if (stats.pictures) {
    std::fprintf(out, ", \"presented\": %llu, \"dropped\": %llu, \"repeated\": %llu",
                 static_cast<unsigned long long>(stats.pictures->presented),
                 static_cast<unsigned long long>(stats.pictures->dropped),
                 static_cast<unsigned long long>(stats.pictures->repeated));
  }
  std::fputs("}\n", out);
}

}  // namespace retrace::host
