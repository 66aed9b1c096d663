// Apart from the sample file's converters, so that a check of a show folder can name sample
// lengths without the sound libraries those use.
#include <cmath>
#include <cstdio>

#include "kit/sample_file.h"

namespace retrace::kit {

std::string sample_seconds_text(size_t samples, bool round_down) {
  double seconds = static_cast<double>(samples) / tick_rate_hz;
  if (round_down) seconds = std::floor(seconds * 100.0) / 100.0;
  char text[32];
  std::snprintf(text, sizeof text, "%.2f s", seconds);
  return text;
}

}  // namespace retrace::kit
