#pragma once
// The window: the show in real time through SDL2, paced against the wall clock, with its sound and
// the drive lamp. The program runs on a thread of its own (window_show_host.h) and hands each
// refresh's picture to the main thread, which owns the window and presents (window_loop.h); what
// passes between them passes through the mailbox (window_mailbox.h). With the software presenter
// the show's thread presents itself, and there is no second thread. A watched folder restarts the
// show on that same thread (watch_restart.h).
#include <functional>
#include <string>
#include <vector>

#include "host/show_outputs.h"
#include "host/window/window_presenter.h"

namespace retrace::host {

struct WindowOptions {
  int scale = 0;  // 0: as large as fits
  bool fullscreen = false;
  bool drive_lamp = true;
  PresentPath path = PresentPath::automatic;
};

// A live preview for authors: the show folder is watched, and when one of its five files changes
// and `check` passes, the show starts again (with the prompt answered as it was); when the check
// fails, the last good show plays on with the check's messages in a bar over it until the files
// are fixed.
struct WatchCheck {
  std::vector<std::string> errors;
  std::vector<std::string> missing;
};

struct WatchOptions {
  std::string folder;  // empty: nothing is watched
  // The check's errors, one message each (none when the show may be played), and the show files
  // among them the folder lacks, which the window waits for.
  std::function<WatchCheck()> check;
};

RunResult run_window(const ShowOptions& show, const WindowOptions& window,
                     const WatchOptions& watch = {});

}  // namespace retrace::host
