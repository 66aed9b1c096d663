#include "host/refresh_matcher.h"

#include <cmath>

namespace retrace::host {
namespace {
// A present that took longer than this waited for the host's refresh.
constexpr double waited_for_refresh_seconds = 0.002;
// Timing slack, so that a picture due just at a host refresh counts as in time for it.
constexpr double slack_seconds = 1e-6;
}  // namespace

RefreshMatcher::RefreshMatcher(double picture_seconds, double host_refresh_seconds)
    : picture_seconds_(picture_seconds), host_seconds_(host_refresh_seconds) {}

double RefreshMatcher::next_host_refresh(double t) const {
  const double periods = std::ceil((t - phase_) / host_seconds_ - slack_seconds / host_seconds_);
  return phase_ + periods * host_seconds_;
}

bool RefreshMatcher::picture_ready(double due) {
  if (host_seconds_ <= 0) {
    ++presented_;
    return true;
  }
  if (!phase_known_) {
    phase_ = due;
    phase_known_ = true;
  }
  double shown_at = next_host_refresh(due);
  if (due + picture_seconds_ <= shown_at - slack_seconds) {
    ++dropped_;
    return false;
  }
  if (shown_any_) {
    // Two presents for one host refresh: the phase estimate was off; the later one waits.
    if (shown_at <= last_shown_ + slack_seconds) shown_at = last_shown_ + host_seconds_;
    const double skipped = std::round((shown_at - last_shown_) / host_seconds_) - 1;
    if (skipped > 0) repeated_ += static_cast<uint64_t>(skipped);
  }
  last_shown_ = shown_at;
  shown_any_ = true;
  ++presented_;
  return true;
}

void RefreshMatcher::presented(double returned, double waited) {
  if (host_seconds_ <= 0 || waited < waited_for_refresh_seconds) return;
  phase_ = returned;
  phase_known_ = true;
  last_shown_ = returned;
}

}  // namespace retrace::host
