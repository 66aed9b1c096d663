#pragma once
// SDL's window surface as the software presenter's pixels. Where the surface is not 32-bit
// 0x00RRGGBB, the picture is drawn into memory of the player's own first and converted into the
// surface's form as it is handed over.
#include <SDL.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "host/window/pixel_target.h"

namespace retrace::host {

class WindowSurfaceTarget final : public PixelTarget {
 public:
  // nullptr when SDL has no surface for `window`.
  static std::unique_ptr<WindowSurfaceTarget> open(SDL_Window* window);
  std::optional<PixelBuffer> pixels(bool& fresh) override;
  void show(std::span<const SDL_Rect> rects) override;

 private:
  explicit WindowSurfaceTarget(SDL_Window* window) : window_(window) {}

  SDL_Window* window_;
  SDL_Surface* surface_ = nullptr;  // the window's, valid until the window's size changes
  bool direct_ = false;             // drawn straight into the surface
  std::vector<uint32_t> staging_;
};

}  // namespace retrace::host
