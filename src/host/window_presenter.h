#pragma once
// The window and what it shows: an SDL window with a renderer, the emulated picture drawn into the
// largest 4:3 area that fits, centred on black, whatever the picture's native size (640x400 and
// 640x200 graphics, 720x400 and 640x350 text all fill the same 4:3 area).
//
// Sharp pixels: the picture is first enlarged by whole numbers (nearest neighbour) to at least the
// area's size, then brought to the area's exact size with linear filtering. An axis whose factor is
// whole therefore stays exact, and elsewhere only the edges between pixels blend, by less than one
// window pixel.
#include <SDL.h>

#include <memory>
#include <string>

#include "platform/video/picture.h"

namespace retrace::host {

// The window's size for one step of --scale.
inline constexpr int area_unit_width = 640;
inline constexpr int area_unit_height = 480;

struct PixelRect {
  int x = 0;
  int y = 0;
  int w = 0;
  int h = 0;
};

// The largest 4:3 area that fits an output of `width` x `height`, centred.
PixelRect picture_area(int width, int height);
// The whole-number enlargement of `native` pixels before the smooth step to `target`: the least
// factor that reaches the target, at least 1.
int prescale_factor(int native, int target);
// --scale 0: the largest whole number of area units that fits `usable` (the display less its
// panels), leaving room for a title bar; at least 1.
int fitting_scale(int usable_width, int usable_height);

class WindowPresenter {
 public:
  // Opens the window; nullptr with the reason when there is no display or no renderer.
  static std::unique_ptr<WindowPresenter> open(int scale, bool fullscreen, std::string& error);
  ~WindowPresenter();
  WindowPresenter(const WindowPresenter&) = delete;
  WindowPresenter& operator=(const WindowPresenter&) = delete;

  void present(const platform::Picture& picture);
  void toggle_fullscreen();
  // The host display's refresh period when presents wait for it (vertical sync), else 0.
  double synchronised_refresh_seconds() const { return synchronised_refresh_seconds_; }
  // Presents stop waiting for the host's refresh (when that wait keeps the show from its pace).
  void stop_synchronising();

 private:
  WindowPresenter() = default;
  double measure_refresh_seconds();
  bool ensure_texture(SDL_Texture*& texture, int& width, int& height, int want_width,
                      int want_height, int access, SDL_ScaleMode mode);

  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* native_ = nullptr;  // the picture as scanned out
  int native_width_ = 0;
  int native_height_ = 0;
  SDL_Texture* enlarged_ = nullptr;  // the picture enlarged by whole numbers
  int enlarged_width_ = 0;
  int enlarged_height_ = 0;
  bool can_enlarge_ = false;  // the renderer can draw into a texture
  int max_texture_size_ = 0;
  double synchronised_refresh_seconds_ = 0;
};

}  // namespace retrace::host
