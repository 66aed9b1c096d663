#pragma once
// The window and what it shows (where things go: window_layout.h). Two ways to draw it:
//
// - gpu: an SDL renderer enlarges the picture by whole numbers into a texture and draws that with
//   linear filtering into the window. Cheap where the renderer runs on a graphics processor.
// - software: the processor scales the picture into memory the display copies from
//   (software_scaler.h) and hands the rows that changed to the display in one step: an image
//   shared with the X server where it can share the player's memory (x11_shared_image.h), SDL's
//   window surface elsewhere. Where the renderer would be a software rasterizer (no graphics
//   processor: virtual displays, virtual machines, remote desktops), this is several times
//   cheaper than the renderer's three passes.
//
// Either way a picture equal to the one on show (and the lamp as it was) is not drawn again, and a
// hidden or minimised window draws nothing.
#include <SDL.h>

#include <memory>
#include <string>
#include <vector>

#include "host/window/software_scaler.h"
#include "host/window/window_layout.h"
#include "host/window/x11_shared_image.h"
#include "platform/video/picture.h"

namespace retrace::host {

enum class PresentPath { automatic, gpu, software };
// "gpu" or "software" (automatic is resolved when the window opens).
const char* present_path_name(PresentPath path);

// A renderer that draws with the processor: SDL's own software renderer, or a GL whose renderer
// string names one of Mesa's software rasterizers.
bool is_software_renderer(const std::string& renderer_name, const std::string& gl_renderer);

class WindowPresenter {
 public:
  // Opens the window; nullptr with the reason when there is no display or no way to draw.
  // `path` automatic takes software when the renderer SDL would use draws with the processor.
  static std::unique_ptr<WindowPresenter> open(int scale, bool fullscreen, bool drive_lamp,
                                               PresentPath path, std::string& error);
  ~WindowPresenter();
  WindowPresenter(const WindowPresenter&) = delete;
  WindowPresenter& operator=(const WindowPresenter&) = delete;

  // Shows `picture` (and the lamp, lit or not); with vertical sync this waits for the host's
  // refresh. Draws nothing when the picture and the lamp are those on show, unless `redraw` (the
  // window was uncovered or resized), and nothing while the window is hidden or minimised.
  // Returns whether it drew.
  bool present(const platform::Picture& picture, bool lamp_lit, bool redraw,
               const platform::LineChanges* changes = nullptr);
  void toggle_fullscreen();
  // An event of the window system's own (SDL_SYSWMEVENT), which the software path may be waiting
  // for.
  void note_system_event(const SDL_SysWMmsg& message);
  // The host display's refresh period when presents wait for it (vertical sync), else 0.
  double synchronised_refresh_seconds() const { return synchronised_refresh_seconds_; }
  PresentPath path() const { return path_; }

 private:
  WindowPresenter() = default;
  bool open_renderer(bool fullscreen, std::string& error);
  bool open_surface(bool fullscreen, std::string& error);
  double measure_refresh_seconds();
  void enter_fullscreen();
  void leave_fullscreen();
  void present_gpu(const platform::Picture& picture, bool lamp_lit);
  bool present_software(const platform::Picture& picture, bool lamp_lit, bool redraw,
                        const platform::LineChanges* changes);
  void draw_lamp(const PixelRect& lamp, bool lit);
  bool ensure_texture(SDL_Texture*& texture, int& width, int& height, int want_width,
                      int want_height, int access, SDL_ScaleMode mode);

  SDL_Window* window_ = nullptr;
  PresentPath path_ = PresentPath::gpu;
  bool drive_lamp_ = false;
  SDL_Rect windowed_{};  // where the window was before full screen
  double synchronised_refresh_seconds_ = 0;
  // What is on show, to tell an unchanged refresh.
  platform::Picture shown_;
  bool shown_lamp_lit_ = false;
  bool shown_valid_ = false;

  // gpu
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* native_ = nullptr;  // the picture as scanned out
  int native_width_ = 0;
  int native_height_ = 0;
  SDL_Texture* enlarged_ = nullptr;  // the picture enlarged by whole numbers
  int enlarged_width_ = 0;
  int enlarged_height_ = 0;
  bool can_enlarge_ = false;  // the renderer can draw into a texture
  int max_texture_size_ = 0;

  // software
  SoftwareScaler scaler_;
  // On an X server that can share the player's memory, the window's pixels; SDL's window surface
  // otherwise (and once a shared image could not be made).
  std::unique_ptr<X11SharedImage> shared_image_;
  bool try_shared_image_ = true;
  SDL_Surface* surface_ = nullptr;  // the window's, valid until the window's size changes
  // Drawn here first when the window's surface is not 32-bit 0x00RRGGBB, then converted.
  std::vector<uint32_t> staging_;
  std::vector<SDL_Rect> rects_;
};

}  // namespace retrace::host
