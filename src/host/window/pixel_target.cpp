#include "host/window/pixel_target.h"

#include "host/window/shared_image_target.h"
#include "host/window/window_surface_target.h"

namespace retrace::host {

std::unique_ptr<PixelTarget> open_pixel_target(SDL_Window* window) {
  if (std::unique_ptr<PixelTarget> shared = SharedImageTarget::open(window)) return shared;
  return WindowSurfaceTarget::open(window);
}

}  // namespace retrace::host
