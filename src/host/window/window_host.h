#pragma once
// The window: the show in real time through SDL2, paced against the wall clock, with its sound and
// the drive lamp. The program runs on a thread of its own and hands each refresh's picture to the
// main thread, which owns the window and presents; see window_mailbox.h.
#include "host/show_run.h"
#include "host/window/window_presenter.h"

namespace retrace::host {

struct WindowOptions {
  int scale = 0;  // 0: as large as fits
  bool fullscreen = false;
  bool drive_lamp = true;
  PresentPath path = PresentPath::automatic;
};

RunResult run_window(const ShowOptions& show, const WindowOptions& window);

}  // namespace retrace::host
