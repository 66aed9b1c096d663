#pragma once
// One clock for the whole emulated PC. Time is counted in "units" chosen so that both the timer's
// clock (1193182 per second) and the adapter's dot clock are whole numbers of units: the least
// common multiple of the two rates. Every event then falls on an exact integer and nothing drifts.
#include <cstdint>

namespace retrace::platform {

inline constexpr uint64_t timer_clock_hz = 1193182;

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
