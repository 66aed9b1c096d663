#include "host/window/window_layout.h"

#include <algorithm>

namespace retrace::host {
namespace {
// The lamp's strip, and the lamp in it, per area unit of the output.
constexpr int lamp_strip_per_unit = 16;
constexpr int lamp_width_per_unit = 12;
constexpr int lamp_height_per_unit = 6;
}  // namespace

PixelRect picture_area(int width, int height) {
  PixelRect area;
  if (width <= 0 || height <= 0) return area;
  // 4:3: the width limits when width * 3 <= height * 4.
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
  const WindowLayout bare{picture_area(width, height), {}};
  if (!drive_lamp) return bare;
  WindowLayout layout = bare;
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
  } else {
    // The picture sits at the top of what is left, the strip right below it.
    if (below < strip) picture = picture_area(width, height - strip);
    lamp.x = picture.x + picture.w - lamp.w;
    lamp.y = picture.y + picture.h + (strip - lamp.h) / 2;
  }
  // A window too small for the lamp beside a picture (a few pixels either way) shows the picture
  // alone: the lamp is never drawn over it or beyond the window's edges.
  const bool fits = lamp.x >= 0 && lamp.y >= 0 && lamp.x + lamp.w <= width &&
                    lamp.y + lamp.h <= height && picture.w > 0 && picture.h > 0;
  return fits ? layout : bare;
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

LampParts lamp_parts(const PixelRect& lamp) {
  const int inset = std::max(1, lamp.h / 6);
  const PixelRect core{lamp.x + inset, lamp.y + inset, lamp.w - 2 * inset, lamp.h - 2 * inset};
  const PixelRect spot{core.x + inset, core.y + inset / 2, std::max(1, core.w / 3),
                       std::max(1, core.h / 3)};
  return {lamp, core, spot};
}

}  // namespace retrace::host
