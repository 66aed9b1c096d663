#include "host/window/window_presenter.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "host/window/display_loss.h"
#include "host/window/gpu_presenter.h"
#include "host/window/software_presenter.h"
#include "host/window/window_layout.h"

namespace retrace::host {
namespace {
constexpr const char* window_title = "retrace";
constexpr int minimum_width = 320;
constexpr int minimum_height = 240;
}  // namespace

const char* present_path_name(PresentPath path) {
  return path == PresentPath::software ? "software" : "gpu";
}

bool is_software_renderer(const std::string& renderer_name, const std::string& gl_renderer) {
  if (renderer_name == "software") return true;
  std::string lower = gl_renderer;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const char* rasterizer : {"llvmpipe", "softpipe", "swrast"})
    if (lower.find(rasterizer) != std::string::npos) return true;
  return false;
}

namespace {
// Which way to draw, from the renderer SDL would make: a small hidden window is given one and
// asked what it draws with.
PresentPath probe_present_path() {
  SDL_Window* probe = SDL_CreateWindow("", 0, 0, 64, 64, SDL_WINDOW_HIDDEN);
  if (!probe) return PresentPath::software;
  PresentPath path = PresentPath::software;
  if (SDL_Renderer* renderer = SDL_CreateRenderer(probe, -1, 0)) {
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(renderer, &info);
    const std::string name = info.name ? info.name : "";
    std::string gl_renderer;
    if (name.rfind("opengl", 0) == 0) {
      // The renderer's GL context is current on this thread.
      using GetString = const unsigned char* (*)(unsigned);
      constexpr unsigned gl_renderer_name = 0x1F01;
      if (auto get = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"))) {
        if (const unsigned char* text = get(gl_renderer_name))
          gl_renderer = reinterpret_cast<const char*>(text);
      }
    }
    if (!is_software_renderer(name, gl_renderer)) path = PresentPath::gpu;
    SDL_DestroyRenderer(renderer);
  }
  SDL_DestroyWindow(probe);
  return path;
}
}  // namespace

std::unique_ptr<WindowPresenter> WindowPresenter::open(int scale, bool fullscreen, bool drive_lamp,
                                                       PresentPath path, std::string& error) {
  // Ctrl-C and SIGTERM stay with the player, which finishes its outputs and exits with 128+n.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    error = std::string("cannot open a window (") + SDL_GetError() +
            "); to play without a display, use --headless";
    return nullptr;
  }
  // Without a display SDL falls back to drivers that draw nowhere; unless asked for by name, that
  // is no window at all.
  const std::string driver = SDL_GetCurrentVideoDriver();
  if ((driver == "offscreen" || driver == "dummy") && !SDL_getenv("SDL_VIDEODRIVER")) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    const char* x_display = SDL_getenv("DISPLAY");
    const char* wayland_display = SDL_getenv("WAYLAND_DISPLAY");
    std::string why = "no display (DISPLAY and WAYLAND_DISPLAY are not set)";
    if (wayland_display && *wayland_display) {
      why = std::string("the display \"") + wayland_display +
            "\" (WAYLAND_DISPLAY) cannot be reached";
    } else if (x_display && *x_display) {
      why = std::string("the display \"") + x_display + "\" (DISPLAY) cannot be reached";
    }
    error = "cannot open a window: " + why + "; to play without a display, use --headless";
    return nullptr;
  }
  const bool chosen = path == PresentPath::automatic;
  if (chosen) path = probe_present_path();
  SDL_Rect usable{0, 0, area_unit_width, area_unit_height + title_bar_allowance};
  SDL_GetDisplayUsableBounds(0, &usable);
  const int fitting = fitting_scale(usable.w, usable.h, drive_lamp);
  if (scale > fitting) {
    // A window beyond the display's edges shows part of the show and hides the rest.
    const PixelRect asked = window_size(scale, drive_lamp);
    std::fprintf(stderr,
                 "retrace: --scale %d makes a %dx%d window, more than the %dx%d the display has "
                 "room for: playing at --scale %d\n",
                 scale, asked.w, asked.h, usable.w, usable.h, fitting);
  }
  if (scale <= 0 || scale > fitting) scale = fitting;
  const PixelRect size = window_size(scale, drive_lamp);
  // Hidden until the renderer is made: a renderer that needs another kind of window makes it
  // anew, and a shown window would appear, vanish and appear again.
  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN;
  // The window's surface as a plain shared image the display copies from, not a texture drawn
  // by a renderer (which on a software rasterizer costs what the software path saves).
  if (path == PresentPath::software) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  WindowHandle window(SDL_CreateWindow(window_title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                       size.w, size.h, flags));
  if (!window) {
    error = std::string("cannot open a window (") + SDL_GetError() +
            "); to play without a display, use --headless";
    return nullptr;
  }
  watch_display_connection(window.get());
  SDL_SetWindowMinimumSize(window.get(), minimum_width, minimum_height);
  std::unique_ptr<WindowPresenter> presenter;
  if (path == PresentPath::software)
    presenter = SoftwarePresenter::open(window, fullscreen, drive_lamp, error);
  // Chosen, not asked for: the renderer draws where the software path cannot.
  if (path == PresentPath::gpu || (!presenter && chosen))
    presenter = GpuPresenter::open(window, fullscreen, drive_lamp, error);
  if (!presenter) {
    window.reset();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
  return presenter;
}

WindowPresenter::WindowPresenter(WindowHandle window, PresentPath path, bool drive_lamp)
    : window_(std::move(window)), path_(path), drive_lamp_(drive_lamp) {}

WindowPresenter::~WindowPresenter() {
  window_.reset();
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

bool WindowPresenter::present(const platform::Picture& picture, bool lamp_lit, bool redraw,
                              const platform::LineChanges* changes) {
  if (picture.width <= 0 || picture.height <= 0) return false;
  if (SDL_GetWindowFlags(window()) & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) {
    forget_shown();
    return false;
  }
  return draw(picture, lamp_lit, redraw, changes);
}

void WindowPresenter::note_system_event(const SDL_SysWMmsg&) {}

void WindowPresenter::show_window(bool fullscreen) {
  if (fullscreen) enter_fullscreen();
  SDL_ShowWindow(window());
}

void WindowPresenter::toggle_fullscreen() {
  if (SDL_GetWindowFlags(window()) & SDL_WINDOW_FULLSCREEN) {
    leave_fullscreen();
  } else {
    enter_fullscreen();
  }
}

// Full screen is asked of the window manager; with none (a bare X server, a kiosk) the request
// goes unanswered and the window would keep its size while the renderer drew for the whole
// screen. So the window first covers the display itself, borderless, and then asks.
void WindowPresenter::enter_fullscreen() {
  SDL_GetWindowPosition(window(), &windowed_.x, &windowed_.y);
  SDL_GetWindowSize(window(), &windowed_.w, &windowed_.h);
  SDL_Rect display{};
  const int index = std::max(0, SDL_GetWindowDisplayIndex(window()));
  if (SDL_GetDisplayBounds(index, &display) == 0) {
    SDL_SetWindowBordered(window(), SDL_FALSE);
    SDL_SetWindowPosition(window(), display.x, display.y);
    SDL_SetWindowSize(window(), display.w, display.h);
  }
  SDL_SetWindowFullscreen(window(), SDL_WINDOW_FULLSCREEN_DESKTOP);
}

void WindowPresenter::leave_fullscreen() {
  SDL_SetWindowFullscreen(window(), 0);
  SDL_SetWindowBordered(window(), SDL_TRUE);
  if (windowed_.w > 0 && windowed_.h > 0) {
    SDL_SetWindowSize(window(), windowed_.w, windowed_.h);
    SDL_SetWindowPosition(window(), windowed_.x, windowed_.y);
  }
}

}  // namespace retrace::host
