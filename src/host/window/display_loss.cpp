#include "host/window/display_loss.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace retrace::host {
namespace {

std::atomic<bool> lost{false};
std::mutex loss_mutex;
std::string loss_message;  // guarded by loss_mutex; set once, as `lost` turns true

// Called by Xlib on the thread whose request or read found the connection broken, with errno as
// that call left it (a read that met the connection's end leaves EAGAIN). The first break is the
// one told.
int note_broken_connection(Display* display) {
  const int error = errno;
  std::lock_guard lock(loss_mutex);
  if (lost.load(std::memory_order_relaxed)) return 0;
  const char* name = DisplayString(display);
  const bool closed = error == 0 || error == EPIPE || error == ECONNRESET || error == EAGAIN;
  loss_message = std::string("lost the display ") + (name && *name ? name : "(unnamed)") + " (" +
                 (closed ? "the X server closed the connection" : std::strerror(error)) + ")";
  lost.store(true, std::memory_order_release);
  return 0;
}

// Xlib's step after the handler, which by default ends the process. Returning leaves the
// connection marked dead: the call that found it broken returns, and later ones do nothing.
void keep_running(Display*, void*) {}

}  // namespace

void watch_display_connection(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11 ||
      !info.info.x11.display)
    return;
  XSetIOErrorHandler(note_broken_connection);
  XSetIOErrorExitHandler(info.info.x11.display, keep_running, nullptr);
}

std::optional<std::string> display_loss() {
  if (!lost.load(std::memory_order_acquire)) return std::nullopt;
  std::lock_guard lock(loss_mutex);
  return loss_message;
}

}  // namespace retrace::host
