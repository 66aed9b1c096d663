#include "platform/virtual_clock.h"

namespace retrace::platform {

VirtualClock::VirtualClock(uint64_t dot_clock_hz)
    : units_per_second_(units_per_second_for(dot_clock_hz)),
      units_per_timer_clock_(units_per_second_ / timer_clock_hz),
      units_per_dot_(units_per_second_ / dot_clock_hz) {}

uint64_t VirtualClock::next_timer_clock_edge(uint64_t units) const {
  const uint64_t remainder = units % units_per_timer_clock_;
  return remainder == 0 ? units : units + (units_per_timer_clock_ - remainder);
}

}  // namespace retrace::platform
