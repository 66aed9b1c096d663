#include "host/window/shared_image_target.h"

namespace retrace::host {

std::unique_ptr<SharedImageTarget> SharedImageTarget::open(SDL_Window* window) {
  int width = 0, height = 0;
  SDL_GetWindowSize(window, &width, &height);
  std::unique_ptr<X11SharedImage> image = X11SharedImage::open(window, width, height);
  if (!image) return nullptr;
  return std::unique_ptr<SharedImageTarget>(new SharedImageTarget(window, std::move(image)));
}

std::optional<PixelBuffer> SharedImageTarget::pixels(bool& fresh) {
  if (!image_) return std::nullopt;
  int width = 0, height = 0;
  SDL_GetWindowSize(window_, &width, &height);
  fresh = false;
  if (image_->width() != width || image_->height() != height) {
    image_.reset();
    image_ = X11SharedImage::open(window_, width, height);
    fresh = true;
    if (!image_) return std::nullopt;
  }
  return PixelBuffer{image_->pixels(), image_->width(), image_->height(), image_->pitch()};
}

void SharedImageTarget::show(std::span<const SDL_Rect> rects) {
  if (image_) image_->show(rects);
}

void SharedImageTarget::note_system_event(const SDL_SysWMmsg& message) {
  if (image_) image_->note(message);
}

}  // namespace retrace::host
