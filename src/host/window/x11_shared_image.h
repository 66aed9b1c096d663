#pragma once
// The window's pixels in memory shared with the X server, handed over without waiting for it.
// SDL's own window surface shares its pixels the same way but waits for the server's answer after
// every picture: a round trip that wakes the player and the server once more each refresh. Here
// the server tells with an event when it has copied the pixels, read among SDL's events or, when
// it came after them, before the next picture is drawn; only a picture that comes before that
// event waits for the server.
//
// Where the window's pixels are not 32-bit 0x00RRGGBB (a 16-bit or a 30-bit display), the picture
// is drawn into memory of the player's own in that form and packed into the display's form as it
// is handed over, rectangle by rectangle.
#include <SDL.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "host/window/pixel_packing.h"

struct SDL_SysWMmsg;

namespace retrace::host {

class X11SharedImage {
 public:
  // An image of `width` x `height` pixels for `window`. None where the window is not on an X
  // server, the server cannot share the player's memory (a display on another machine), or the
  // window's pixels are not true colour of 16 or 32 bits.
  static std::unique_ptr<X11SharedImage> open(SDL_Window* window, int width, int height);
  ~X11SharedImage();
  X11SharedImage(const X11SharedImage&) = delete;
  X11SharedImage& operator=(const X11SharedImage&) = delete;

  int width() const { return width_; }
  int height() const { return height_; }
  int pitch() const { return pitch_; }  // pixels from one row to the next
  // The 0x00RRGGBB pixels to draw in: the server's, once it has copied the ones handed over last,
  // or the player's own where the server's are of another form.
  uint32_t* pixels();
  // Hands the pixels in `rects` to the server, to copy into the window.
  void show(std::span<const SDL_Rect> rects);
  // An X event as SDL passes it on (SDL_SYSWMEVENT): the server may say it copied the pixels.
  void note(const SDL_SysWMmsg& message);

 private:
  struct Server;
  X11SharedImage() = default;
  void note_completion(const void* x_event);  // an XEvent
  void wait_for_copy();

  std::unique_ptr<Server> server_;
  int width_ = 0;
  int height_ = 0;
  int pitch_ = 0;
  uint32_t* pixels_ = nullptr;
  // Where the server's pixels are of another form than 0x00RRGGBB: how to pack them, and the
  // picture as drawn.
  std::optional<PixelPacking> packing_;
  std::vector<uint32_t> drawn_;
  bool copying_ = false;  // handed over, and the server has not said it copied them
  unsigned long last_request_ = 0;
};

}  // namespace retrace::host
