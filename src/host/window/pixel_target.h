#pragma once
// Where the software presenter draws: memory the display copies the window's pixels from, either
// SDL's window surface (window_surface_target.h) or, on an X server that can share the player's
// memory, an image shared with it (shared_image_target.h).
#include <SDL.h>

#include <memory>
#include <optional>
#include <span>

#include "host/window/software_scaler.h"

namespace retrace::host {

class PixelTarget {
 public:
  virtual ~PixelTarget() = default;
  // The 0x00RRGGBB pixels to draw in, as large as the window; nullopt while there are none.
  // `fresh` says the pixels drawn before are not there (a new surface, another size). Each call
  // that gives pixels is followed by one show().
  virtual std::optional<PixelBuffer> pixels(bool& fresh) = 0;
  // Hands the pixels in `rects` to the display; with none, only lets go of the pixels.
  virtual void show(std::span<const SDL_Rect> rects) = 0;
  // This target can draw no more (a shared image not to be had at the window's new size).
  virtual bool gone() const { return false; }
  // An event of the window system's own, which the target may be waiting for.
  virtual void note_system_event(const SDL_SysWMmsg&) {}
};

// The window's pixels: the shared image where the display has one, SDL's surface where it does
// not; nullptr when neither can be had.
std::unique_ptr<PixelTarget> open_pixel_target(SDL_Window* window);

}  // namespace retrace::host
