#pragma once
// Paces the virtual clock against the wall clock. Each virtual moment has one wall deadline,
// computed from a single anchor (never by adding up intervals), so rounding never accumulates
// into drift. When the host falls more than a few refreshes behind (a stalled window, a suspended
// process), the anchor moves to now instead of rushing to catch up, and the refreshes that the
// wall clock passed by are counted as dropped.
#include <chrono>
#include <cstdint>

namespace retrace::host {

class WallPacer {
 public:
  using Clock = std::chrono::steady_clock;

  // `refresh_seconds`: the emulated refresh period; `max_lag_refreshes`: how far behind the host
  // may fall before it re-anchors.
  WallPacer(double refresh_seconds, double max_lag_refreshes);

  // Virtual second `virtual_seconds` happens at wall instant `wall`.
  void anchor(Clock::time_point wall, double virtual_seconds);
  // When virtual second `virtual_seconds` is due, given that it is now `now`; re-anchors (and
  // returns `now`) when that is too long ago.
  Clock::time_point deadline(double virtual_seconds, Clock::time_point now);

  uint64_t dropped_refreshes() const { return dropped_; }
  uint64_t re_anchors() const { return re_anchors_; }

 private:
  double refresh_seconds_;
  double max_lag_seconds_;
  Clock::time_point anchor_wall_{};
  double anchor_virtual_ = 0;
  uint64_t dropped_ = 0;
  uint64_t re_anchors_ = 0;
};

}  // namespace retrace::host
