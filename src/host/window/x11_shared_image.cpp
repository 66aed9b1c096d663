#include "host/window/x11_shared_image.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdint>

namespace retrace::host {

struct X11SharedImage::Server {
  Display* display = nullptr;
  Window window = 0;
  GC gc = nullptr;
  XImage* image = nullptr;
  XShmSegmentInfo segment{};
  bool attached = false;
  int completion_event = 0;
};

namespace {
// A server that cannot reach the player's memory refuses the attachment with an error, which
// Xlib would otherwise report by ending the process.
bool attach_refused = false;
int note_attach_refused(Display*, XErrorEvent*) {
  attach_refused = true;
  return 0;
}
}  // namespace

std::unique_ptr<X11SharedImage> X11SharedImage::open(SDL_Window* window, int width, int height) {
  if (width <= 0 || height <= 0) return nullptr;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return nullptr;
  Display* display = info.info.x11.display;
  const Window x_window = info.info.x11.window;
  if (!display || !XShmQueryExtension(display)) return nullptr;
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display, x_window, &attributes) || !attributes.visual) return nullptr;
  const Visual& visual = *attributes.visual;
  // SDL gives its windows a DirectColor visual where the display has one, with colour maps that
  // pass each channel's value straight through: packed as a true-colour pixel is.
  if (visual.c_class != TrueColor && visual.c_class != DirectColor) return nullptr;
  const bool native = attributes.depth == 24 && visual.red_mask == 0xFF0000 &&
                      visual.green_mask == 0xFF00 && visual.blue_mask == 0xFF;

  std::unique_ptr<X11SharedImage> shared(new X11SharedImage);
  shared->server_ = std::make_unique<Server>();
  Server& server = *shared->server_;
  server.display = display;
  server.window = x_window;
  server.segment.shmid = -1;
  server.image = XShmCreateImage(
      display, attributes.visual, static_cast<unsigned>(attributes.depth), ZPixmap, nullptr,
      &server.segment, static_cast<unsigned>(width), static_cast<unsigned>(height));
  if (!server.image || server.image->byte_order != LSBFirst) return nullptr;
  if (native) {
    if (server.image->bits_per_pixel != 32 || server.image->bytes_per_line % 4 != 0) return nullptr;
  } else {
    // Pixels of 2 or 4 bytes; others (24-bit packed, 8-bit) go through SDL's surface.
    shared->packing_ = pixel_packing(
        static_cast<uint32_t>(visual.red_mask), static_cast<uint32_t>(visual.green_mask),
        static_cast<uint32_t>(visual.blue_mask), server.image->bits_per_pixel / 8);
    if (!shared->packing_) return nullptr;
  }
  const size_t bytes = static_cast<size_t>(server.image->bytes_per_line) * height;
  server.segment.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (server.segment.shmid < 0) return nullptr;
  void* memory = shmat(server.segment.shmid, nullptr, 0);
  // Gone from the system once both sides have let go of it, however the player ends.
  shmctl(server.segment.shmid, IPC_RMID, nullptr);
  if (memory == reinterpret_cast<void*>(-1)) return nullptr;
  server.segment.shmaddr = static_cast<char*>(memory);
  server.segment.readOnly = False;
  server.image->data = server.segment.shmaddr;

  XSync(display, False);
  attach_refused = false;
  XErrorHandler previous = XSetErrorHandler(note_attach_refused);
  const bool sent = XShmAttach(display, &server.segment);
  XSync(display, False);
  XSetErrorHandler(previous);
  if (!sent || attach_refused) return nullptr;
  server.attached = true;
  server.gc = XCreateGC(display, x_window, 0, nullptr);
  if (!server.gc) return nullptr;
  server.completion_event = XShmGetEventBase(display) + ShmCompletion;
  // The server's word that it copied the pixels comes among SDL's events.
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);

  shared->width_ = width;
  shared->height_ = height;
  if (native) {
    shared->pitch_ = server.image->bytes_per_line / 4;
    shared->pixels_ = reinterpret_cast<uint32_t*>(server.segment.shmaddr);
  } else {
    shared->drawn_.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    shared->pitch_ = width;
    shared->pixels_ = shared->drawn_.data();
  }
  return shared;
}

X11SharedImage::~X11SharedImage() {
  if (!server_) return;
  Server& server = *server_;
  if (server.attached) {
    // The server may still be copying: it lets go of the memory only after that.
    XShmDetach(server.display, &server.segment);
    XSync(server.display, False);
  }
  if (server.gc) XFreeGC(server.display, server.gc);
  if (server.image) {
    server.image->data = nullptr;
    XDestroyImage(server.image);
  }
  if (server.segment.shmaddr) shmdt(server.segment.shmaddr);
}

void X11SharedImage::wait_for_copy() {
  // The server's event may have come after SDL last read its events: it waits unread.
  XEvent event;
  while (copying_ && XCheckTypedEvent(server_->display, server_->completion_event, &event))
    note_completion(&event);
  if (copying_) {
    // Rare: the next picture came before the server's event. Once the server has answered, it
    // has done everything asked of it before.
    XSync(server_->display, False);
    copying_ = false;
  }
}

uint32_t* X11SharedImage::pixels() {
  // Pixels of the player's own are drawn in at any time; the server's only once it copied them.
  if (!packing_) wait_for_copy();
  return pixels_;
}

void X11SharedImage::show(std::span<const SDL_Rect> rects) {
  if (rects.empty()) return;
  Server& server = *server_;
  if (packing_) {
    wait_for_copy();
    for (const SDL_Rect& r : rects)
      pack_pixels(*packing_, pixels_, pitch_, reinterpret_cast<uint8_t*>(server.segment.shmaddr),
                  server.image->bytes_per_line, {r.x, r.y, r.w, r.h});
  }
  for (size_t i = 0; i < rects.size(); ++i) {
    const SDL_Rect& r = rects[i];
    // Only the last of them asks for the event: the server copies them in order.
    XShmPutImage(server.display, server.window, server.gc, server.image, r.x, r.y, r.x, r.y,
                 static_cast<unsigned>(r.w), static_cast<unsigned>(r.h),
                 i + 1 == rects.size() ? True : False);
  }
  last_request_ = NextRequest(server.display) - 1;
  XFlush(server.display);
  copying_ = true;
}

void X11SharedImage::note(const SDL_SysWMmsg& message) {
  if (message.subsystem == SDL_SYSWM_X11) note_completion(&message.msg.x11.event);
}

void X11SharedImage::note_completion(const void* x_event) {
  const XEvent& event = *static_cast<const XEvent*>(x_event);
  if (!copying_ || event.type != server_->completion_event) return;
  const auto& completion = reinterpret_cast<const XShmCompletionEvent&>(event);
  // An event for pixels handed over before the last ones (after a wait for the server) is old.
  if (completion.drawable == server_->window && completion.serial >= last_request_)
    copying_ = false;
}

}  // namespace retrace::host
