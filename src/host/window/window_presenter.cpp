#include "host/window/window_presenter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace retrace::host {
namespace {
constexpr const char* window_title = "retrace";
// Room kept for a title bar when --scale 0 picks the window's size.
constexpr int title_bar_allowance = 32;
// The lamp's strip, and the lamp in it, per area unit of the output.
constexpr int lamp_strip_per_unit = 16;
constexpr int lamp_width_per_unit = 12;
constexpr int lamp_height_per_unit = 6;
constexpr int minimum_width = 320;
constexpr int minimum_height = 240;
constexpr int refresh_probe_presents = 10;
constexpr int refresh_probe_settling = 3;
// Faster than any display refreshes: presents spaced closer than this do not wait for one.
constexpr double shortest_refresh_seconds = 1.0 / 400;
}  // namespace

PixelRect picture_area(int width, int height) {
  // 4:3: the width limits when width * 3 <= height * 4.
  PixelRect area;
  if (int64_t{width} * 3 <= int64_t{height} * 4) {
    area.w = width;
    area.h = static_cast<int>(int64_t{width} * 3 / 4);
  } else {
    area.h = height;
    area.w = static_cast<int>(int64_t{height} * 4 / 3);
  }
  area.x = (width - area.w) / 2;
  area.y = (height - area.h) / 2;
  return area;
}

int lamp_strip_height(int scale) {
  return lamp_strip_per_unit * std::max(1, scale);
}

PixelRect window_size(int scale, bool drive_lamp) {
  return {0, 0, area_unit_width * scale,
          area_unit_height * scale + (drive_lamp ? lamp_strip_height(scale) : 0)};
}

WindowLayout window_layout(int width, int height, bool drive_lamp) {
  WindowLayout layout{picture_area(width, height), {}};
  if (!drive_lamp) return layout;
  const int unit = std::max(1, std::min(width / area_unit_width, height / area_unit_height));
  const int strip = lamp_strip_per_unit * unit;
  PixelRect& picture = layout.picture;
  PixelRect& lamp = layout.lamp;
  lamp.w = lamp_width_per_unit * unit;
  lamp.h = lamp_height_per_unit * unit;
  const int below = height - (picture.y + picture.h);
  const int beside = width - (picture.x + picture.w);
  if (below < strip && beside >= strip) {
    // Pillar-boxed: the lamp stands in the right-hand border, level with the picture's bottom.
    lamp.x = picture.x + picture.w + (strip - lamp.w) / 2;
    lamp.y = picture.y + picture.h - lamp.h;
    return layout;
  }
  if (below < strip) {
    picture = picture_area(width, height - strip);
    // The picture sits at the top of what is left, the strip right below it.
  }
  lamp.x = picture.x + picture.w - lamp.w;
  lamp.y = picture.y + picture.h + (strip - lamp.h) / 2;
  return layout;
}

int prescale_factor(int native, int target) {
  if (native <= 0 || target <= native) return 1;
  return (target + native - 1) / native;
}

int fitting_scale(int usable_width, int usable_height, bool drive_lamp) {
  const int across = usable_width / area_unit_width;
  const int unit_height = area_unit_height + (drive_lamp ? lamp_strip_per_unit : 0);
  const int down = (usable_height - title_bar_allowance) / unit_height;
  return std::max(1, std::min(across, down));
}

std::unique_ptr<WindowPresenter> WindowPresenter::open(int scale, bool fullscreen, bool drive_lamp,
                                                       std::string& error) {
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
  std::unique_ptr<WindowPresenter> presenter(new WindowPresenter);
  presenter->drive_lamp_ = drive_lamp;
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
  const Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN;
  presenter->window_ = SDL_CreateWindow(window_title, SDL_WINDOWPOS_CENTERED,
                                        SDL_WINDOWPOS_CENTERED, size.w, size.h, flags);
  if (!presenter->window_) {
    error = std::string("cannot open a window (") + SDL_GetError() +
            "); to play without a display, use --headless";
    return nullptr;
  }
  SDL_SetWindowMinimumSize(presenter->window_, minimum_width, minimum_height);
  presenter->renderer_ = SDL_CreateRenderer(presenter->window_, -1, SDL_RENDERER_PRESENTVSYNC);
  if (!presenter->renderer_) presenter->renderer_ = SDL_CreateRenderer(presenter->window_, -1, 0);
  if (!presenter->renderer_) {
    error = std::string("cannot draw in the window: ") + SDL_GetError();
    return nullptr;
  }
  if (fullscreen) presenter->enter_fullscreen();
  SDL_ShowWindow(presenter->window_);
  SDL_RendererInfo info{};
  SDL_GetRendererInfo(presenter->renderer_, &info);
  presenter->can_enlarge_ = info.flags & SDL_RENDERER_TARGETTEXTURE;
  presenter->max_texture_size_ = std::min(info.max_texture_width, info.max_texture_height);
  if (presenter->max_texture_size_ <= 0) presenter->max_texture_size_ = 4096;
  if (info.flags & SDL_RENDERER_PRESENTVSYNC) {
    presenter->synchronised_refresh_seconds_ = presenter->measure_refresh_seconds();
  }
  return presenter;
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

void WindowPresenter::present(const platform::Picture& picture, bool lamp_lit) {
  if (picture.width <= 0 || picture.height <= 0) return;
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
  // A small LED: dark when off; lit, a green core with a softer glow round it and a bright spot.
  const SDL_Rect body{lamp.x, lamp.y, lamp.w, lamp.h};
  const int inset = std::max(1, lamp.h / 6);
  const SDL_Rect core{lamp.x + inset, lamp.y + inset, lamp.w - 2 * inset, lamp.h - 2 * inset};
  const SDL_Rect spot{core.x + inset, core.y + inset / 2, std::max(1, core.w / 3),
                      std::max(1, core.h / 3)};
  if (!lit) {
    SDL_SetRenderDrawColor(renderer_, lamp_off.r, lamp_off.g, lamp_off.b, 255);
    SDL_RenderFillRect(renderer_, &body);
    return;
  }
  SDL_SetRenderDrawColor(renderer_, lamp_glow.r, lamp_glow.g, lamp_glow.b, 255);
  SDL_RenderFillRect(renderer_, &body);
  SDL_SetRenderDrawColor(renderer_, lamp_core.r, lamp_core.g, lamp_core.b, 255);
  SDL_RenderFillRect(renderer_, &core);
  SDL_SetRenderDrawColor(renderer_, lamp_spot.r, lamp_spot.g, lamp_spot.b, 255);
  SDL_RenderFillRect(renderer_, &spot);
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
