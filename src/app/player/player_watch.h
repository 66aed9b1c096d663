#pragma once
// What --watch asks of a show folder before the window plays it again: the kit's check.
#include <string>
#include <vector>

#include "host/window/window_host.h"

namespace retrace::app {

// What the kit's check finds in `folder`: its errors, one line each as `retrace-kit check` prints
// them (none when the show may be played), and the show files it lacks among them (a missing
// sample only silences the show, so is not one).
host::WatchCheck check_watched_show(const std::string& folder);

}  // namespace retrace::app
