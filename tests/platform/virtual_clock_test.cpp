#include "platform/virtual_clock.h"

#include <gtest/gtest.h>

#include "platform/machine.h"
#include "platform_test_support.h"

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

TEST(VirtualClock, TheLongestRunFitsTheClockWithASecondInHand) {
  struct Case {
    AdapterKind kind;
    uint64_t units_per_second;
    uint32_t max_frames;
  };
  for (const Case c : {Case{AdapterKind::vga, 15019178425000, 86080808},
                       Case{AdapterKind::ega, 8542097324380, 129403699}}) {
    SCOPED_TRACE(c.kind == AdapterKind::vga ? "vga" : "ega");
    const auto machine = test_support::make_machine(c.kind);
    const uint64_t period = machine->frame_period();
    EXPECT_EQ(machine->clock().units_per_second(), c.units_per_second);
    EXPECT_EQ(frame_period_for(c.kind), period);
    EXPECT_EQ(max_frames_for(c.kind), c.max_frames);
    // The end of the frame after the last allowed one, and a second after it, are still on the
    // clock; one frame more and they would not be.
    const auto on_the_clock = [&](uint64_t frames) {
      uint64_t end = 0;  // of the frame after `frames`
      return !__builtin_mul_overflow(frames + 1, period, &end) &&
             !__builtin_add_overflow(end, c.units_per_second, &end);
    };
    EXPECT_TRUE(on_the_clock(max_frames_for(c.kind)));
    EXPECT_FALSE(on_the_clock(uint64_t{max_frames_for(c.kind)} + 1));
  }
}

}  // namespace retrace::platform
