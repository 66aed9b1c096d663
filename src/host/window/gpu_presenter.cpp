#include "host/window/gpu_presenter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace retrace::host {
namespace {
constexpr int refresh_probe_presents = 10;
constexpr int refresh_probe_settling = 3;
// Faster than any display refreshes: presents spaced closer than this do not wait for one.
constexpr double shortest_refresh_seconds = 1.0 / 400;
}  // namespace

std::unique_ptr<GpuPresenter> GpuPresenter::open(WindowHandle& window, bool fullscreen,
                                                 bool drive_lamp, std::string& error) {
  SDL_Renderer* renderer = SDL_CreateRenderer(window.get(), -1, SDL_RENDERER_PRESENTVSYNC);
  if (!renderer) renderer = SDL_CreateRenderer(window.get(), -1, 0);
  if (!renderer) {
    error = std::string("cannot draw in the window: ") + SDL_GetError();
    return nullptr;
  }
  std::unique_ptr<GpuPresenter> presenter(
      new GpuPresenter(std::move(window), renderer, drive_lamp));
  presenter->show_window(fullscreen);
  SDL_RendererInfo info{};
  SDL_GetRendererInfo(renderer, &info);
  presenter->can_enlarge_ = info.flags & SDL_RENDERER_TARGETTEXTURE;
  presenter->max_texture_size_ = std::min(info.max_texture_width, info.max_texture_height);
  if (presenter->max_texture_size_ <= 0) presenter->max_texture_size_ = 4096;
  if (info.flags & SDL_RENDERER_PRESENTVSYNC) {
    presenter->synchronised_refresh_seconds_ = presenter->measure_refresh_seconds();
  }
  return presenter;
}

GpuPresenter::GpuPresenter(WindowHandle window, SDL_Renderer* renderer, bool drive_lamp)
    : WindowPresenter(std::move(window), PresentPath::gpu, drive_lamp), renderer_(renderer) {}

GpuPresenter::~GpuPresenter() {
  if (enlarged_) SDL_DestroyTexture(enlarged_);
  if (native_) SDL_DestroyTexture(native_);
  SDL_DestroyRenderer(renderer_);
}

double GpuPresenter::measure_refresh_seconds() {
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
  if (SDL_GetWindowDisplayMode(window(), &mode) == 0 && mode.refresh_rate > 0) {
    // The reported rate, when the measure agrees with it, is steadier than one measure.
    const double reported = 1.0 / mode.refresh_rate;
    if (std::abs(reported - median) < 0.1 * reported) return reported;
  }
  return median;
}

bool GpuPresenter::ensure_texture(SDL_Texture*& texture, int& width, int& height, int want_width,
                                  int want_height, int access, SDL_ScaleMode mode) {
  if (texture && width == want_width && height == want_height) return true;
  if (texture) SDL_DestroyTexture(texture);
  texture = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, access, want_width, want_height);
  width = texture ? want_width : 0;
  height = texture ? want_height : 0;
  if (texture) SDL_SetTextureScaleMode(texture, mode);
  return texture != nullptr;
}

bool GpuPresenter::draw(const platform::Picture& picture, bool lamp_lit, bool redraw,
                        const platform::LineChanges*) {
  if (!redraw && shown_valid_ && lamp_lit == shown_lamp_lit_ && picture.width == shown_.width &&
      picture.height == shown_.height &&
      std::memcmp(picture.pixels.data(), shown_.pixels.data(),
                  picture.pixels.size() * sizeof(uint32_t)) == 0) {
    return false;
  }
  draw_picture(picture, lamp_lit);
  shown_.width = picture.width;
  shown_.height = picture.height;
  shown_.pixels.assign(picture.pixels.begin(), picture.pixels.end());
  shown_lamp_lit_ = lamp_lit;
  shown_valid_ = true;
  return true;
}

void GpuPresenter::draw_picture(const platform::Picture& picture, bool lamp_lit) {
  if (!ensure_texture(native_, native_width_, native_height_, picture.width, picture.height,
                      SDL_TEXTUREACCESS_STREAMING, SDL_ScaleModeNearest)) {
    return;
  }
  SDL_UpdateTexture(native_, nullptr, picture.pixels.data(),
                    static_cast<int>(picture.width * sizeof(uint32_t)));

  int output_width = 0, output_height = 0;
  SDL_GetRendererOutputSize(renderer_, &output_width, &output_height);
  const WindowLayout layout = window_layout(output_width, output_height, drive_lamp());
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
  if (drive_lamp()) draw_lamp(layout.lamp, lamp_lit);
  SDL_RenderPresent(renderer_);
}

void GpuPresenter::draw_lamp(const PixelRect& lamp, bool lit) {
  paint_lamp(lamp, lit, [&](const PixelRect& r, LampColour colour) {
    const SDL_Rect rect{r.x, r.y, r.w, r.h};
    SDL_SetRenderDrawColor(renderer_, colour.r, colour.g, colour.b, 255);
    SDL_RenderFillRect(renderer_, &rect);
  });
}

}  // namespace retrace::host
