#include "platform/virtual_clock.h"

#include <gtest/gtest.h>

namespace retrace::platform {

TEST(VirtualClock, BothRatesAreWholeUnits) {
  for (uint64_t dot_hz : {uint64_t{25175000}, uint64_t{14318180}}) {
    VirtualClock clock(dot_hz);
    EXPECT_EQ(clock.units_per_timer_clock() * timer_clock_hz, clock.units_per_second());
    EXPECT_EQ(clock.units_per_dot() * dot_hz, clock.units_per_second());
  }
}

TEST(VirtualClock, NextTimerEdgeRoundsUp) {
  VirtualClock clock(25175000);
  const uint64_t u = clock.units_per_timer_clock();
  EXPECT_EQ(clock.next_timer_clock_edge(0), 0u);
  EXPECT_EQ(clock.next_timer_clock_edge(1), u);
  EXPECT_EQ(clock.next_timer_clock_edge(5 * u), 5 * u);
  EXPECT_EQ(clock.timer_clocks_at(5 * u - 1), 4u);
}

}  // namespace retrace::platform
