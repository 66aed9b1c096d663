#pragma once
// What --watch asks of a show folder before the window plays it again: the kit's check.
#include <string>
#include <vector>

namespace retrace::app {

// The errors the kit's check finds in `folder`, one line each as `retrace-kit check` prints them;
// none when the show may be played.
std::vector<std::string> show_check_errors(const std::string& folder);

}  // namespace retrace::app
