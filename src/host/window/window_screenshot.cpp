/*
 * Builds a time-stamped name, tries numbered variants until one is free in the folder, and hands
 * the picture to the PNG writer.
 */
#include "host/window/window_screenshot.h"

#include "files/png_io.h"

namespace retrace::host {
namespace {
constexpr int max_names_per_second = 1000;
}

std::string screenshot_file_name(const std::tm& local_time, int number) {
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local_time);
  std::string name = "retrace-";
  name += stamp;
  if (number > 1) name.append("-").append(std::to_string(number));
  return name + ".png";
}

bool save_screenshot(const platform::Picture& picture, const std::filesystem::path& folder,
                     std::string& path, std::string& error) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  for (int number = 1; number <= max_names_per_second; ++number) {
    const std::filesystem::path candidate = folder / screenshot_file_name(local, number);
    std::error_code ec;
    // With an error code exists returns false on failure instead of throwing, so a folder that
    // cannot be examined leads to a write attempt, whose result the caller gets.
    if (std::filesystem::exists(candidate, ec)) continue;
    path = candidate.string();
    return files::write_png(path, picture, error);
  }
  error = "too many screenshots in one second in " + folder.string();
  return false;
}

}  // namespace retrace::host
