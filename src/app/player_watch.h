#pragma once
// What --watch asks of a show folder before the window plays it again: the kit's check.
#include <string>
#include <vector>

namespace retrace::app {

// The errors the kit's check finds in `folder`, one line each as `retrace-kit check` prints them;
// none when the show may be played.
std::vector<std::string> show_check_errors(const std::string& folder);

// The show files `folder` lacks whose absence the check counts as an error (a missing sample
// only silences the show), in the check's order.
std::vector<std::string> missing_show_files(const std::string& folder);

}  // namespace retrace::app
