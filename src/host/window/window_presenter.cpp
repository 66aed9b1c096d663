#include "host/window/window_presenter.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "host/window/display_loss.h"

namespace retrace::host {
namespace {
constexpr const char* window_title = "retrace";
constexpr int minimum_width = 320;
constexpr int minimum_height = 240;
constexpr int refresh_probe_presents = 10;
constexpr int refresh_probe_settling = 3;
// Faster than any display refreshes: presents spaced closer than this do not wait for one.
constexpr double shortest_refresh_seconds = 1.0 / 400;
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
  std::unique_ptr<WindowPresenter> presenter(new WindowPresenter);
  presenter->drive_lamp_ = drive_lamp;
  presenter->path_ = path;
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
  presenter->window_ = SDL_CreateWindow(window_title, SDL_WINDOWPOS_CENTERED,
                                        SDL_WINDOWPOS_CENTERED, size.w, size.h, flags);
  if (!presenter->window_) {
    error = std::string("cannot open a window (") + SDL_GetError() +
            "); to play without a display, use --headless";
    return nullptr;
  }
  watch_display_connection(presenter->window_);
  SDL_SetWindowMinimumSize(presenter->window_, minimum_width, minimum_height);
  bool ready = path == PresentPath::software ? presenter->open_surface(fullscreen, error)
                                             : presenter->open_renderer(fullscreen, error);
  if (!ready && chosen && path == PresentPath::software) {
    // Chosen, not asked for: the renderer draws where the software path cannot.
    presenter->path_ = PresentPath::gpu;
    ready = presenter->open_renderer(fullscreen, error);
  }
  if (!ready) return nullptr;
  return presenter;
}

bool WindowPresenter::open_renderer(bool fullscreen, std::string& error) {
  renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_PRESENTVSYNC);
  if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, 0);
  if (!renderer_) {
    error = std::string("cannot draw in the window: ") + SDL_GetError();
    return false;
  }
  if (fullscreen) enter_fullscreen();
  SDL_ShowWindow(window_);
  SDL_RendererInfo info{};
  SDL_GetRendererInfo(renderer_, &info);
  can_enlarge_ = info.flags & SDL_RENDERER_TARGETTEXTURE;
  max_texture_size_ = std::min(info.max_texture_width, info.max_texture_height);
  if (max_texture_size_ <= 0) max_texture_size_ = 4096;
  if (info.flags & SDL_RENDERER_PRESENTVSYNC) {
    synchronised_refresh_seconds_ = measure_refresh_seconds();
  }
  return true;
}

bool WindowPresenter::open_surface(bool fullscreen, std::string& error) {
  // The shared image where the display has one for the window's pixels, SDL's surface where it
  // does not; neither (a display of a kind SDL does not draw in, without shared memory): the
  // software path cannot draw.
  int width = 0, height = 0;
  SDL_GetWindowSize(window_, &width, &height);
  shared_image_ = X11SharedImage::open(window_, width, height);
  try_shared_image_ = shared_image_ != nullptr;
  if (!shared_image_ && !SDL_GetWindowSurface(window_)) {
    error = std::string("cannot draw in the window: ") + SDL_GetError();
    return false;
  }
  if (fullscreen) enter_fullscreen();
  SDL_ShowWindow(window_);
  return true;
}

double WindowPresenter::measure_refresh_seconds() {
  // A few blank presents: when they wait for the host's refresh, their spacing is its period,
  // measured, since the display mode's rate is a whole number of hertz or not known at all.
  std::array<double, refresh_probe_presents> returned{};
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  const double ticks_per_second = static_cast<double>(SDL_GetPerformanceFrequency());
  for (double& t : returned) {
    SDL_RenderClear(renderer_);
    SDL_RenderPresent(renderer_);
    t = static_cast<double>(SDL_GetPerformanceCounter()) / ticks_per_second;
  }
  // The first presents may return early while the swap queue fills.
  std::array<double, refresh_probe_presents - refresh_probe_settling - 1> spacing{};
  for (size_t i = 0; i < spacing.size(); ++i) {
    spacing[i] = returned[refresh_probe_settling + i + 1] - returned[refresh_probe_settling + i];
  }
  std::sort(spacing.begin(), spacing.end());
  const double median = spacing[spacing.size() / 2];
  if (median < shortest_refresh_seconds) return 0;  // presents do not wait: no vertical sync
  SDL_DisplayMode mode{};
  if (SDL_GetWindowDisplayMode(window_, &mode) == 0 && mode.refresh_rate > 0) {
    // The reported rate, when the measure agrees with it, is steadier than one measure.
    const double reported = 1.0 / mode.refresh_rate;
    if (std::abs(reported - median) < 0.1 * reported) return reported;
  }
  return median;
}

WindowPresenter::~WindowPresenter() {
  shared_image_.reset();
  if (enlarged_) SDL_DestroyTexture(enlarged_);
  if (native_) SDL_DestroyTexture(native_);
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) SDL_DestroyWindow(window_);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

bool WindowPresenter::ensure_texture(SDL_Texture*& texture, int& width, int& height, int want_width,
                                     int want_height, int access, SDL_ScaleMode mode) {
  if (texture && width == want_width && height == want_height) return true;
  if (texture) SDL_DestroyTexture(texture);
  texture = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, access, want_width, want_height);
  width = texture ? want_width : 0;
  height = texture ? want_height : 0;
  if (texture) SDL_SetTextureScaleMode(texture, mode);
  return texture != nullptr;
}

bool WindowPresenter::present(const platform::Picture& picture, bool lamp_lit, bool redraw,
                              const platform::LineChanges* changes) {
  if (picture.width <= 0 || picture.height <= 0) return false;
  if (SDL_GetWindowFlags(window_) & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) {
    scaler_.forget();
    shown_valid_ = false;
    return false;
  }
  if (path_ == PresentPath::software) return present_software(picture, lamp_lit, redraw, changes);
  if (!redraw && shown_valid_ && lamp_lit == shown_lamp_lit_ && picture.width == shown_.width &&
      picture.height == shown_.height &&
      std::memcmp(picture.pixels.data(), shown_.pixels.data(),
                  picture.pixels.size() * sizeof(uint32_t)) == 0) {
    return false;
  }
  present_gpu(picture, lamp_lit);
  shown_.width = picture.width;
  shown_.height = picture.height;
  shown_.pixels.assign(picture.pixels.begin(), picture.pixels.end());
  shown_lamp_lit_ = lamp_lit;
  shown_valid_ = true;
  return true;
}

void WindowPresenter::note_system_event(const SDL_SysWMmsg& message) {
  if (shared_image_) shared_image_->note(message);
}

bool WindowPresenter::present_software(const platform::Picture& picture, bool lamp_lit, bool redraw,
                                       const platform::LineChanges* changes) {
  if (try_shared_image_) {
    int width = 0, height = 0;
    SDL_GetWindowSize(window_, &width, &height);
    if (!shared_image_ || shared_image_->width() != width || shared_image_->height() != height) {
      shared_image_.reset();
      shared_image_ = X11SharedImage::open(window_, width, height);
      scaler_.forget();
      try_shared_image_ = shared_image_ != nullptr;
    }
  }
  if (shared_image_) {
    if (redraw) scaler_.forget();
    const PixelBuffer out{shared_image_->pixels(), shared_image_->width(), shared_image_->height(),
                          shared_image_->pitch()};
    const std::span<const PixelRect> written =
        scaler_.draw(picture, drive_lamp_, lamp_lit, out, changes);
    rects_.clear();
    for (const PixelRect& r : written) rects_.push_back({r.x, r.y, r.w, r.h});
    if (rects_.empty()) return false;
    shared_image_->show(rects_);
    return true;
  }
  // A new surface after every change of the window's size; the same one otherwise.
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (!surface) return false;
  if (redraw || surface != surface_) scaler_.forget();
  surface_ = surface;
  const uint32_t format = surface->format->format;
  const bool direct = format == SDL_PIXELFORMAT_RGB888 || format == SDL_PIXELFORMAT_ARGB8888;
  if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return false;
  PixelBuffer out{static_cast<uint32_t*>(surface->pixels), surface->w, surface->h,
                  surface->pitch / static_cast<int>(sizeof(uint32_t))};
  if (!direct) {
    staging_.resize(static_cast<size_t>(surface->w) * surface->h);
    out = {staging_.data(), surface->w, surface->h, surface->w};
  }
  const std::span<const PixelRect> written =
      scaler_.draw(picture, drive_lamp_, lamp_lit, out, changes);
  rects_.clear();
  for (const PixelRect& r : written) {
    rects_.push_back({r.x, r.y, r.w, r.h});
    if (!direct) {
      SDL_ConvertPixels(r.w, r.h, SDL_PIXELFORMAT_RGB888,
                        staging_.data() + static_cast<size_t>(r.y) * surface->w + r.x,
                        surface->w * static_cast<int>(sizeof(uint32_t)), format,
                        static_cast<uint8_t*>(surface->pixels) +
                            static_cast<size_t>(r.y) * surface->pitch +
                            static_cast<size_t>(r.x) * surface->format->BytesPerPixel,
                        surface->pitch);
    }
  }
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  if (rects_.empty()) return false;
  SDL_UpdateWindowSurfaceRects(window_, rects_.data(), static_cast<int>(rects_.size()));
  return true;
}

void WindowPresenter::present_gpu(const platform::Picture& picture, bool lamp_lit) {
  if (!ensure_texture(native_, native_width_, native_height_, picture.width, picture.height,
                      SDL_TEXTUREACCESS_STREAMING, SDL_ScaleModeNearest)) {
    return;
  }
  SDL_UpdateTexture(native_, nullptr, picture.pixels.data(),
                    static_cast<int>(picture.width * sizeof(uint32_t)));

  int output_width = 0, output_height = 0;
  SDL_GetRendererOutputSize(renderer_, &output_width, &output_height);
  const WindowLayout layout = window_layout(output_width, output_height, drive_lamp_);
  const PixelRect& area = layout.picture;
  const SDL_Rect target{area.x, area.y, area.w, area.h};

  const int across = std::min(prescale_factor(picture.width, area.w),
                              std::max(1, max_texture_size_ / picture.width));
  const int down = std::min(prescale_factor(picture.height, area.h),
                            std::max(1, max_texture_size_ / picture.height));
  const bool exact = picture.width * across == area.w && picture.height * down == area.h;
  const bool enlarge =
      !exact && can_enlarge_ &&
      ensure_texture(enlarged_, enlarged_width_, enlarged_height_, picture.width * across,
                     picture.height * down, SDL_TEXTUREACCESS_TARGET, SDL_ScaleModeLinear);
  if (enlarge) {
    SDL_SetRenderTarget(renderer_, enlarged_);
    SDL_RenderCopy(renderer_, native_, nullptr, nullptr);
    SDL_SetRenderTarget(renderer_, nullptr);
  }
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  SDL_RenderCopy(renderer_, enlarge ? enlarged_ : native_, nullptr, &target);
  if (drive_lamp_) draw_lamp(layout.lamp, lamp_lit);
  SDL_RenderPresent(renderer_);
}

void WindowPresenter::draw_lamp(const PixelRect& lamp, bool lit) {
  paint_lamp(lamp, lit, [&](const PixelRect& r, LampColour colour) {
    const SDL_Rect rect{r.x, r.y, r.w, r.h};
    SDL_SetRenderDrawColor(renderer_, colour.r, colour.g, colour.b, 255);
    SDL_RenderFillRect(renderer_, &rect);
  });
}

void WindowPresenter::toggle_fullscreen() {
  if (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) {
    leave_fullscreen();
  } else {
    enter_fullscreen();
  }
}

// Full screen is asked of the window manager; with none (a bare X server, a kiosk) the request
// goes unanswered and the window would keep its size while the renderer drew for the whole
// screen. So the window first covers the display itself, borderless, and then asks.
void WindowPresenter::enter_fullscreen() {
  SDL_GetWindowPosition(window_, &windowed_.x, &windowed_.y);
  SDL_GetWindowSize(window_, &windowed_.w, &windowed_.h);
  SDL_Rect display{};
  const int index = std::max(0, SDL_GetWindowDisplayIndex(window_));
  if (SDL_GetDisplayBounds(index, &display) == 0) {
    SDL_SetWindowBordered(window_, SDL_FALSE);
    SDL_SetWindowPosition(window_, display.x, display.y);
    SDL_SetWindowSize(window_, display.w, display.h);
  }
  SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP);
}

void WindowPresenter::leave_fullscreen() {
  SDL_SetWindowFullscreen(window_, 0);
  SDL_SetWindowBordered(window_, SDL_TRUE);
  if (windowed_.w > 0 && windowed_.h > 0) {
    SDL_SetWindowSize(window_, windowed_.w, windowed_.h);
    SDL_SetWindowPosition(window_, windowed_.x, windowed_.y);
  }
}

}  // namespace retrace::host
