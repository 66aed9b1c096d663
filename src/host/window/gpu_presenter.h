#pragma once
// The window drawn by an SDL renderer: the picture as scanned out in one texture, enlarged by
// whole numbers into a second, and that drawn with linear filtering into the window's picture
// area (window_presenter.h tells when this path is taken).
#include <SDL.h>

#include <memory>
#include <string>

#include "host/window/window_layout.h"
#include "host/window/window_presenter.h"

namespace retrace::host {

class GpuPresenter final : public WindowPresenter {
 public:
  // Takes `window` when a renderer can draw in it; nullptr with the reason, `window` left as it
  // was, when none can.
  static std::unique_ptr<GpuPresenter> open(WindowHandle& window, bool fullscreen, bool drive_lamp,
                                            std::string& error);
  ~GpuPresenter() override;
  double synchronised_refresh_seconds() const override { return synchronised_refresh_seconds_; }

 private:
  GpuPresenter(WindowHandle window, SDL_Renderer* renderer, bool drive_lamp);
  bool draw(const platform::Picture& picture, bool lamp_lit, bool redraw,
            const platform::LineChanges* changes) override;
  void forget_shown() override { shown_valid_ = false; }
  double measure_refresh_seconds();
  void draw_picture(const platform::Picture& picture, bool lamp_lit);
  void draw_lamp(const PixelRect& lamp, bool lit);
  bool ensure_texture(SDL_Texture*& texture, int& width, int& height, int want_width,
                      int want_height, int access, SDL_ScaleMode mode);

  SDL_Renderer* renderer_;
  double synchronised_refresh_seconds_ = 0;
  // What is on show, to tell an unchanged refresh.
  platform::Picture shown_;
  bool shown_lamp_lit_ = false;
  bool shown_valid_ = false;
  SDL_Texture* native_ = nullptr;  // the picture as scanned out
  int native_width_ = 0;
  int native_height_ = 0;
  SDL_Texture* enlarged_ = nullptr;  // the picture enlarged by whole numbers
  int enlarged_width_ = 0;
  int enlarged_height_ = 0;
  bool can_enlarge_ = false;  // the renderer can draw into a texture
  int max_texture_size_ = 0;
};

}  // namespace retrace::host
