#pragma once
// The window drawn by the processor: the picture scaled into the window's pixels
// (software_scaler.h, pixel_target.h), and only the rectangles that changed handed to the
// display (window_presenter.h tells when this path is taken).
#include <SDL.h>

#include <memory>
#include <string>
#include <vector>

#include "host/window/pixel_target.h"
#include "host/window/software_scaler.h"
#include "host/window/window_presenter.h"

namespace retrace::host {

class SoftwarePresenter final : public WindowPresenter {
 public:
  // Takes `window` when its pixels can be had; nullptr with the reason, `window` left as it was,
  // when they cannot (a display of a kind SDL does not draw in, without shared memory).
  static std::unique_ptr<SoftwarePresenter> open(WindowHandle& window, bool fullscreen,
                                                 bool drive_lamp, std::string& error);
  void note_system_event(const SDL_SysWMmsg& message) override;

 private:
  SoftwarePresenter(WindowHandle window, std::unique_ptr<PixelTarget> target, bool drive_lamp);
  bool draw(const platform::Picture& picture, bool lamp_lit, bool redraw,
            const platform::LineChanges* changes) override;
  void forget_shown() override { scaler_.forget(); }

  SoftwareScaler scaler_;
  std::unique_ptr<PixelTarget> target_;
  std::vector<SDL_Rect> rects_;
};

}  // namespace retrace::host
