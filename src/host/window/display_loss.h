#pragma once
// A display that goes away under the window (its server ended, the connection killed) is a fault
// that ends the run, not the process: Xlib's own handling prints its line and exits at once, which
// would lose every output. Here the broken connection is only noted; Xlib then treats the
// connection as dead (its requests do nothing), the show stops at its next look as it does for a
// signal, its outputs are finished, and the player ends with status 3.
#include <SDL.h>

#include <optional>
#include <string>

namespace retrace::host {

#if RETRACE_X11
// Takes over the handling of a broken connection to the X server `window` is on; nothing where the
// window is not on an X server.
void watch_display_connection(SDL_Window* window);
// "lost the display :N (why)" once the connection broke; nullopt while it holds.
std::optional<std::string> display_loss();
#else
// Built without Xlib: a lost display is left to SDL's own handling, and never noted here.
inline void watch_display_connection(SDL_Window*) {}
inline std::optional<std::string> display_loss() {
  return std::nullopt;
}
#endif

}  // namespace retrace::host
