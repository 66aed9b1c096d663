/*
 * Rounds each gap between presents to whole refreshes and totals the extra ones.
 */
#include "host/window/repeat_counter.h"

#include <cmath>

namespace retrace::host {

void RepeatCounter::presented(double returned) {
  if (host_seconds_ > 0 && presented_ > 0) {
    const double refreshes = std::round((returned - last_returned_) / host_seconds_);
    // Three periods add 2; zero would wrap the unsigned subtraction.
    if (refreshes > 1) repeated_ += static_cast<uint64_t>(refreshes) - 1;
  }
  last_returned_ = returned;
  ++presented_;
}

}  // namespace retrace::host
