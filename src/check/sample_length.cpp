#include "check/sample_length.h"

#include <cmath>
#include <cstdio>

namespace retrace::kit {

std::string sample_seconds_text(size_t samples, bool round_down) {
  double seconds = static_cast<double>(samples) / tick_rate_hz;
  if (round_down) seconds = std::floor(seconds * 100.0) / 100.0;
  char text[32];
  std::snprintf(text, sizeof text, "%.2f s", seconds);
  return text;
}

}  // namespace retrace::kit
