#include "host/window/folder_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/dos/data_source.h"

namespace retrace::host {

FolderWatch::~FolderWatch() {
  if (fd_ >= 0) ::close(fd_);
}

bool FolderWatch::open(const std::string& folder, std::vector<std::string> names,
                       std::string& error) {
  fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) {
    error = std::string("cannot watch for changes: ") + std::strerror(errno);
    return false;
  }
  constexpr uint32_t events =
      IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE | IN_ATTRIB;
  if (::inotify_add_watch(fd_, folder.c_str(), events) < 0) {
    error = "cannot watch " + folder + " for changes: " + std::strerror(errno);
    return false;
  }
  for (const std::string& name : names) keys_.push_back(platform::dos_name_key(name));
  return true;
}

bool FolderWatch::changed() {
  if (fd_ < 0) return false;
  bool any = false;
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd_, buffer, sizeof buffer);
    if (got <= 0) break;  // EAGAIN: nothing more for now
    for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= got;) {
      inotify_event event;
      std::memcpy(&event, buffer + at, sizeof event);
      const ssize_t next = at + static_cast<ssize_t>(sizeof(inotify_event) + event.len);
      if (next > got) break;
      if (event.len > 0) {
        // The name is NUL-padded within its `len` bytes.
        const char* name = buffer + at + sizeof(inotify_event);
        const std::string key = platform::dos_name_key(std::string(name, strnlen(name, event.len)));
        if (std::find(keys_.begin(), keys_.end(), key) != keys_.end()) any = true;
      }
      at = next;
    }
  }
  return any;
}

}  // namespace retrace::host
