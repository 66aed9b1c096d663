#include "host/window/software_presenter.h"

#include "host/window/window_surface_target.h"

namespace retrace::host {

std::unique_ptr<SoftwarePresenter> SoftwarePresenter::open(WindowHandle& window, bool fullscreen,
                                                           bool drive_lamp, std::string& error) {
  std::unique_ptr<PixelTarget> target = open_pixel_target(window.get());
  if (!target) {
    error = std::string("cannot draw in the window: ") + SDL_GetError();
    return nullptr;
  }
  std::unique_ptr<SoftwarePresenter> presenter(
      new SoftwarePresenter(std::move(window), std::move(target), drive_lamp));
  presenter->show_window(fullscreen);
  return presenter;
}

SoftwarePresenter::SoftwarePresenter(WindowHandle window, std::unique_ptr<PixelTarget> target,
                                     bool drive_lamp)
    : WindowPresenter(std::move(window), PresentPath::software, drive_lamp),
      target_(std::move(target)) {}

void SoftwarePresenter::note_system_event(const SDL_SysWMmsg& message) {
  target_->note_system_event(message);
}

bool SoftwarePresenter::draw(const platform::Picture& picture, bool lamp_lit, bool redraw,
                             const platform::LineChanges* changes) {
  bool fresh = false;
  std::optional<PixelBuffer> out = target_->pixels(fresh);
  if (!out && target_->gone()) {
    // The window's surface from then on: it takes every size.
    std::unique_ptr<WindowSurfaceTarget> surface = WindowSurfaceTarget::open(window());
    if (!surface) return false;
    target_ = std::move(surface);
    out = target_->pixels(fresh);
  }
  if (!out) return false;
  if (redraw || fresh) scaler_.forget();
  const std::span<const PixelRect> written =
      scaler_.draw(picture, drive_lamp(), lamp_lit, *out, changes);
  rects_.clear();
  for (const PixelRect& r : written) rects_.push_back({r.x, r.y, r.w, r.h});
  target_->show(rects_);
  return !rects_.empty();
}

}  // namespace retrace::host
