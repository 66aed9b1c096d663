#pragma once
// Matches emulated pictures to the host display's refreshes. With vertical sync, what the host
// shows at each of its refreshes is the last picture presented before it; a picture whose
// successor is due before the host's next refresh would never be seen, so it is not presented at
// all (dropped), and a host refresh that comes with no new picture shows the old one again
// (repeated). On a 60 Hz display about 10 of the 70.086 VGA pictures a second are dropped; on 75 Hz
// every picture is shown and about 5 host refreshes a second repeat one; on 144 Hz each picture
// stays for two host refreshes, now and then three.
//
// The refresh phase comes from presents that waited for the host: such a present returns at a
// host refresh. Until one does (or without vertical sync), the first present sets it.
#include <cstdint>

namespace retrace::host {

class RefreshMatcher {
 public:
  // Periods in seconds; `host_refresh_seconds` 0 when unknown or not synchronised: then every
  // picture is presented and none counts as repeated.
  RefreshMatcher(double picture_seconds, double host_refresh_seconds);

  // A picture is due at wall second `due` (since the start): true when it should be presented.
  bool picture_ready(double due);
  // The present made for that picture returned at `returned` after waiting `waited` seconds.
  void presented(double returned, double waited);

  // From now on presents no longer wait for the host: every picture is presented.
  void stop_synchronising() { host_seconds_ = 0; }

  uint64_t presented_pictures() const { return presented_; }
  uint64_t dropped_pictures() const { return dropped_; }
  uint64_t repeated_pictures() const { return repeated_; }

 private:
  double next_host_refresh(double t) const;

  double picture_seconds_;
  double host_seconds_;
  bool phase_known_ = false;
  double phase_ = 0;       // a wall second at which the host refreshes
  double last_shown_ = 0;  // the host refresh that shows the last picture presented
  bool shown_any_ = false;
  uint64_t presented_ = 0;
  uint64_t dropped_ = 0;
  uint64_t repeated_ = 0;
};

}  // namespace retrace::host
