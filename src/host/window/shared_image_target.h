#pragma once
// An image shared with the X server (x11_shared_image.h) as the software presenter's pixels, made
// anew at the window's size whenever that changes.
#include <SDL.h>

#include <memory>

#include "host/window/pixel_target.h"
#include "host/window/x11_shared_image.h"

namespace retrace::host {

class SharedImageTarget final : public PixelTarget {
 public:
  // nullptr where the display has no shared image for `window`.
  static std::unique_ptr<SharedImageTarget> open(SDL_Window* window);
  std::optional<PixelBuffer> pixels(bool& fresh) override;
  void show(std::span<const SDL_Rect> rects) override;
  bool gone() const override { return !image_; }
  void note_system_event(const SDL_SysWMmsg& message) override;

 private:
  SharedImageTarget(SDL_Window* window, std::unique_ptr<X11SharedImage> image)
      : window_(window), image_(std::move(image)) {}

  SDL_Window* window_;
  std::unique_ptr<X11SharedImage> image_;
};

}  // namespace retrace::host
