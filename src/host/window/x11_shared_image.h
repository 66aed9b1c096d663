#pragma once
// The window's pixels in memory shared with the X server, handed over without waiting for it.
// SDL's own window surface shares its pixels the same way but waits for the server's answer after
// every picture: a round trip that wakes the player and the server once more each refresh. Here
// the server tells with an event when it has copied the pixels, read among SDL's events or, when
// it came after them, before the next picture is drawn; only a picture that comes before that
// event waits for the server.
#include <SDL.h>

#include <cstdint>
#include <memory>
#include <span>

struct SDL_SysWMmsg;

namespace retrace::host {

class X11SharedImage {
 public:
  // An image of `width` x `height` pixels for `window`. None where the window is not on an X
  // server, the server cannot share the player's memory (a display on another machine), or the
  // window's pixels are not 32-bit 0x00RRGGBB.
  static std::unique_ptr<X11SharedImage> open(SDL_Window* window, int width, int height);
  ~X11SharedImage();
  X11SharedImage(const X11SharedImage&) = delete;
  X11SharedImage& operator=(const X11SharedImage&) = delete;

  int width() const { return width_; }
  int height() const { return height_; }
  int pitch() const { return pitch_; }  // pixels from one row to the next
  // The pixels to draw in, once the server has copied the ones handed over last.
  uint32_t* pixels();
  // Hands the pixels in `rects` to the server, to copy into the window.
  void show(std::span<const SDL_Rect> rects);
  // An X event as SDL passes it on (SDL_SYSWMEVENT): the server may say it copied the pixels.
  void note(const SDL_SysWMmsg& message);

 private:
  struct Server;
  X11SharedImage() = default;
  void note_completion(const void* x_event);  // an XEvent

  std::unique_ptr<Server> server_;
  int width_ = 0;
  int height_ = 0;
  int pitch_ = 0;
  uint32_t* pixels_ = nullptr;
  bool copying_ = false;  // handed over, and the server has not said it copied them
  unsigned long last_request_ = 0;
};

}  // namespace retrace::host
