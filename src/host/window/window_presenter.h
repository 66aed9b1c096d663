#pragma once
// The window and what it shows (where things go: window_layout.h). Two ways to draw it, one
// presenter each:
//
// - gpu (gpu_presenter.h): an SDL renderer enlarges the picture by whole numbers into a texture
//   and draws that with linear filtering into the window. Cheap where the renderer runs on a
//   graphics processor.
// - software (software_presenter.h): the processor scales the picture into memory the display
//   copies from (software_scaler.h) and hands the rows that changed to the display in one step.
//   Where the renderer would be a software rasterizer (no graphics processor: virtual displays,
//   virtual machines, remote desktops), this is several times cheaper than the renderer's three
//   passes.
//
// Either way a picture equal to the one on show (and the lamp as it was) is not drawn again, and a
// hidden or minimised window draws nothing.
#include <SDL.h>

#include <memory>
#include <string>

#include "platform/video/picture.h"
#include "platform/video/scan_out.h"

namespace retrace::host {

enum class PresentPath { automatic, gpu, software };
// "gpu" or "software" (automatic is resolved when the window opens).
const char* present_path_name(PresentPath path);

// A renderer that draws with the processor: SDL's own software renderer, or a GL whose renderer
// string names one of Mesa's software rasterizers.
bool is_software_renderer(const std::string& renderer_name, const std::string& gl_renderer);

struct CloseWindow {
  void operator()(SDL_Window* window) const { SDL_DestroyWindow(window); }
};
using WindowHandle = std::unique_ptr<SDL_Window, CloseWindow>;

class WindowPresenter {
 public:
  // Opens the window; nullptr with the reason when there is no display or no way to draw.
  // `path` automatic takes software when the renderer SDL would use draws with the processor.
  static std::unique_ptr<WindowPresenter> open(int scale, bool fullscreen, bool drive_lamp,
                                               PresentPath path, std::string& error);
  virtual ~WindowPresenter();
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
  virtual void note_system_event(const SDL_SysWMmsg& message);
  // The host display's refresh period when presents wait for it (vertical sync), else 0.
  virtual double synchronised_refresh_seconds() const { return 0; }
  PresentPath path() const { return path_; }

 protected:
  WindowPresenter(WindowHandle window, PresentPath path, bool drive_lamp);
  // Draws what present() was given into a shown window.
  virtual bool draw(const platform::Picture& picture, bool lamp_lit, bool redraw,
                    const platform::LineChanges* changes) = 0;
  // What is on show is gone (the window was hidden): the next picture is drawn whole.
  virtual void forget_shown() = 0;
  // The window covers the display when `fullscreen`, and is shown.
  void show_window(bool fullscreen);
  SDL_Window* window() const { return window_.get(); }
  bool drive_lamp() const { return drive_lamp_; }

 private:
  void enter_fullscreen();
  void leave_fullscreen();

  WindowHandle window_;
  PresentPath path_;
  bool drive_lamp_;
  SDL_Rect windowed_{};  // where the window was before full screen
};

}  // namespace retrace::host
