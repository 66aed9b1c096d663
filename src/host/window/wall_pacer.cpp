/*
 * Turns virtual seconds into wall deadlines from one anchor, which deadline() itself moves once
 * the lag exceeds the limit.
 */
#include "host/window/wall_pacer.h"

#include <cmath>

namespace retrace::host {

WallPacer::WallPacer(double refresh_seconds, double max_lag_refreshes)
    : refresh_seconds_(refresh_seconds), max_lag_seconds_(refresh_seconds * max_lag_refreshes) {}

void WallPacer::anchor(Clock::time_point wall, double virtual_seconds) {
  anchor_wall_ = wall;
  anchor_virtual_ = virtual_seconds;
}

WallPacer::Clock::time_point WallPacer::deadline(double virtual_seconds, Clock::time_point now) {
  const auto due =
      anchor_wall_ + std::chrono::duration_cast<Clock::duration>(
                         std::chrono::duration<double>(virtual_seconds - anchor_virtual_));
  const double late = std::chrono::duration<double>(now - due).count();
  // A deadline missed by less is returned unchanged, already past, so the caller can catch up.
  if (late <= max_lag_seconds_) return due;
  // With a limit of 4 periods, being 5.5 late counts 5.
  dropped_ += static_cast<uint64_t>(std::floor(late / refresh_seconds_));
  ++re_anchors_;
  anchor(now, virtual_seconds);
  return now;
}

}  // namespace retrace::host
