#pragma once
// One clock for the whole emulated PC. Time is counted in "units" chosen so that both the timer's
// clock (1193182 per second) and the adapter's dot clock are whole numbers of units: the least
// common multiple of the two rates. Every event then falls on an exact integer and nothing drifts.
//
// The unit is small. With VGA's 25.175 MHz dot clock a second is 15,019,178,425,000 units (one
// timer clock 12,587,500 units, one dot 596,591); with EGA's 14.31818 MHz it is 8,542,097,324,380
// units (7,159,090 and 596,591). The 64-bit count therefore runs out after about 14.2 days on VGA
// (some 86 million frames at 70.086 Hz) and about 25 days on EGA (some 129 million frames at
// 59.92 Hz); max_frames_for (machine.h) gives the frame count a run may ask for.
#include <cstdint>
#include <numeric>

namespace retrace::platform {

inline constexpr uint64_t timer_clock_hz = 1193182;

// The clock's units per second beside a dot clock of `dot_clock_hz`.
constexpr uint64_t units_per_second_for(uint64_t dot_clock_hz) {
  return std::lcm(timer_clock_hz, dot_clock_hz);
}

class VirtualClock {
 public:
  explicit VirtualClock(uint64_t dot_clock_hz);

  uint64_t now() const { return now_; }
  void set_now(uint64_t units) { now_ = units; }

  uint64_t units_per_second() const { return units_per_second_; }
  uint64_t units_per_timer_clock() const { return units_per_timer_clock_; }
  uint64_t units_per_dot() const { return units_per_dot_; }

  // Whole timer clocks elapsed at `units` (rounded down).
  uint64_t timer_clocks_at(uint64_t units) const { return units / units_per_timer_clock_; }
  uint64_t timer_clocks() const { return timer_clocks_at(now_); }
  uint64_t units_from_timer_clocks(uint64_t clocks) const {
    return clocks * units_per_timer_clock_;
  }
  // The first timer clock edge at or after `units`.
  uint64_t next_timer_clock_edge(uint64_t units) const;
  double seconds_at(uint64_t units) const {
    return static_cast<double>(units) / static_cast<double>(units_per_second_);
  }

 private:
  uint64_t units_per_second_;
  uint64_t units_per_timer_clock_;
  uint64_t units_per_dot_;
  uint64_t now_ = 0;
};

}  // namespace retrace::platform
