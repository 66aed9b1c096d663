#pragma once
// The window and what it shows: an SDL window with a renderer, the emulated picture drawn into the
// largest 4:3 area that fits, centred on black, whatever the picture's native size (640x400 and
// 640x200 graphics, 720x400 and 640x350 text all fill the same 4:3 area).
//
// Sharp pixels: the picture is first enlarged by whole numbers (nearest neighbour) to at least the
// area's size, then brought to the area's exact size with linear filtering. An axis whose factor is
// whole therefore stays exact, and elsewhere only the edges between pixels blend, by less than one
// window pixel.
//
// The drive lamp: a small light in the border beside the picture's bottom right corner, never over
// the show. It goes in the border the 4:3 area leaves when that is wide enough; otherwise a strip
// along the bottom is kept for it and the picture takes the largest 4:3 area of what is left. A
// window opened with the lamp is that strip taller, so the picture keeps its whole-number sizes.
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

struct WindowLayout {
  PixelRect picture;
  PixelRect lamp;  // empty without the lamp
};
// Where the picture and (with `drive_lamp`) the lamp go in an output of `width` x `height`.
WindowLayout window_layout(int width, int height, bool drive_lamp);
// The strip kept for the lamp in a window of `scale` area units.
int lamp_strip_height(int scale);
// The window's size at --scale `scale`.
PixelRect window_size(int scale, bool drive_lamp);
// The whole-number enlargement of `native` pixels before the smooth step to `target`: the least
// factor that reaches the target, at least 1.
int prescale_factor(int native, int target);
// --scale 0: the largest whole number of area units (with the lamp's strip) that fits `usable`
// (the display less its panels), leaving room for a title bar; at least 1.
int fitting_scale(int usable_width, int usable_height, bool drive_lamp);

// The lamp's colours: off, and lit (its glow, its core, the bright spot on the core).
struct LampColour {
  uint8_t r, g, b;
};
inline constexpr LampColour lamp_off{34, 46, 36};
inline constexpr LampColour lamp_glow{28, 120, 48};
inline constexpr LampColour lamp_core{70, 225, 100};
inline constexpr LampColour lamp_spot{190, 255, 200};

class WindowPresenter {
 public:
  // Opens the window; nullptr with the reason when there is no display or no renderer.
  static std::unique_ptr<WindowPresenter> open(int scale, bool fullscreen, bool drive_lamp,
                                               std::string& error);
  ~WindowPresenter();
  WindowPresenter(const WindowPresenter&) = delete;
  WindowPresenter& operator=(const WindowPresenter&) = delete;

  // Draws `picture` (and the lamp, lit or not) and presents it; with vertical sync this waits for
  // the host's refresh.
  void present(const platform::Picture& picture, bool lamp_lit);
  void toggle_fullscreen();
  // The host display's refresh period when presents wait for it (vertical sync), else 0.
  double synchronised_refresh_seconds() const { return synchronised_refresh_seconds_; }

 private:
  WindowPresenter() = default;
  double measure_refresh_seconds();
  void enter_fullscreen();
  void leave_fullscreen();
  void draw_lamp(const PixelRect& lamp, bool lit);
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
  bool drive_lamp_ = false;
  SDL_Rect windowed_{};  // where the window was before full screen
};

}  // namespace retrace::host
