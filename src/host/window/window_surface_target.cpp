/*
 * Lends out the window's pixels to draw in, then puts the drawn rectangles on screen. pixels()
 * fetches the surface and locks it if it must be; show() uses that same surface and unlocks it, so
 * the two are called in pairs.
 */
#include "host/window/window_surface_target.h"

namespace retrace::host {

std::unique_ptr<WindowSurfaceTarget> WindowSurfaceTarget::open(SDL_Window* window) {
  if (!SDL_GetWindowSurface(window)) return nullptr;
  return std::unique_ptr<WindowSurfaceTarget>(new WindowSurfaceTarget(window));
}

std::optional<PixelBuffer> WindowSurfaceTarget::pixels(bool& fresh) {
  // A new surface after every change of the window's size; the same one otherwise.
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (!surface) return std::nullopt;
  fresh = surface != surface_;
  surface_ = surface;
  const uint32_t format = surface->format->format;
  // The two formats differ only in the top byte.
  direct_ = format == SDL_PIXELFORMAT_RGB888 || format == SDL_PIXELFORMAT_ARGB8888;
  if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return std::nullopt;
  if (direct_) {
    // SDL's pitch is in bytes, PixelBuffer's in pixels: 2560 becomes 640.
    return PixelBuffer{static_cast<uint32_t*>(surface->pixels), surface->w, surface->h,
                       surface->pitch / static_cast<int>(sizeof(uint32_t))};
  }
  staging_.resize(static_cast<size_t>(surface->w) * surface->h);
  return PixelBuffer{staging_.data(), surface->w, surface->h, surface->w};
}

void WindowSurfaceTarget::show(std::span<const SDL_Rect> rects) {
  SDL_Surface* surface = surface_;
  if (!direct_) {
    for (const SDL_Rect& r : rects) {
      // With a 320-wide 16-bit surface of pitch 640, x 10, y 2 is staging pixel 650 and surface
      // byte 1300.
      SDL_ConvertPixels(r.w, r.h, SDL_PIXELFORMAT_RGB888,
                        staging_.data() + static_cast<size_t>(r.y) * surface->w + r.x,
                        surface->w * static_cast<int>(sizeof(uint32_t)), surface->format->format,
                        static_cast<uint8_t*>(surface->pixels) +
                            static_cast<size_t>(r.y) * surface->pitch +
                            static_cast<size_t>(r.x) * surface->format->BytesPerPixel,
                        surface->pitch);
    }
  }
  // Comes before the empty check, so the lock from pixels() is released even when nothing changed.
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  if (rects.empty()) return;
  SDL_UpdateWindowSurfaceRects(window_, rects.data(), static_cast<int>(rects.size()));
}

}  // namespace retrace::host
