#pragma once
// F12 in the window: the current picture at its native size, as a PNG in the folder the player
// was started from, named by the local time (retrace-YYYYMMDD-HHMMSS.png; -2, -3, ... when several
// fall in one second).
#include <ctime>
#include <filesystem>
#include <string>

#include "platform/video/picture.h"

namespace retrace::host {

std::string screenshot_file_name(const std::tm& local_time, int number);

// Writes `picture` into `folder` under a name not yet taken; on success `path` names the file.
bool save_screenshot(const platform::Picture& picture, const std::filesystem::path& folder,
                     std::string& path, std::string& error);

}  // namespace retrace::host
