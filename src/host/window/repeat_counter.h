#pragma once
// Counts the host display's refreshes that showed no new picture. With vertical sync a present
// returns at a host refresh, so the time between two presents, in host refresh periods, says how
// many refreshes went by: all but the one that showed the new picture repeated the old one.
// Without vertical sync no host refresh is known and none counts.
//
// What this gives on displays of common rates, for the 70.086 Hz VGA pictures: on 60 Hz about 10
// pictures a second arrive while the previous present still waits and are replaced (dropped), and
// none repeats; on 75 Hz every picture is shown and about 5 host refreshes a second repeat one; on
// 144 Hz each picture stays for two host refreshes, now and then three (about 74 repeats a second).
#include <cstdint>

namespace retrace::host {

class RepeatCounter {
 public:
  // `host_refresh_seconds`: the display's refresh period when presents wait for it, else 0.
  explicit RepeatCounter(double host_refresh_seconds) : host_seconds_(host_refresh_seconds) {}

  // A new picture's present returned at wall second `returned`.
  void presented(double returned);

  uint64_t presented_pictures() const { return presented_; }
  uint64_t repeated_refreshes() const { return repeated_; }

 private:
  double host_seconds_;
  double last_returned_ = 0;
  uint64_t presented_ = 0;
  uint64_t repeated_ = 0;
};

}  // namespace retrace::host
