#pragma once
// Watches a show folder for changes to its files, through inotify: written and closed, moved in
// (as an editor or the kit puts a finished file in place), created, removed. Asked without
// waiting, at every retrace of a watched show.
#include <string>
#include <vector>

namespace retrace::host {

class FolderWatch {
 public:
  FolderWatch() = default;
  ~FolderWatch();
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

  // Starts watching `folder` for the files `names` (matched as DOS matches them: case aside).
  bool open(const std::string& folder, std::vector<std::string> names, std::string& error);
  // Whether one of the files changed since the last call; never waits.
  bool changed();

 private:
  int fd_ = -1;
  std::vector<std::string> keys_;
};

}  // namespace retrace::host
