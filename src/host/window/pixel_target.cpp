#include "host/window/pixel_target.h"

#include "host/window/window_surface_target.h"
#if RETRACE_X11
#include "host/window/shared_image_target.h"
#endif

namespace retrace::host {

std::unique_ptr<PixelTarget> open_pixel_target(SDL_Window* window) {
#if RETRACE_X11
  if (std::unique_ptr<PixelTarget> shared = SharedImageTarget::open(window)) return shared;
#endif
  return WindowSurfaceTarget::open(window);
}

}  // namespace retrace::host
