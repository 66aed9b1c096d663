#pragma once
// Where things go in the window: the emulated picture in the largest 4:3 area that fits, centred
// on black, whatever the picture's native size (640x400 and 640x200 graphics, 720x400 and 640x350
// text all fill the same 4:3 area).
//
// Sharp pixels: the picture is first enlarged by whole numbers (nearest neighbour) to at least the
// area's size, then brought to the area's exact size with linear filtering. An axis whose factor is
// whole therefore stays exact, and elsewhere only the edges between pixels blend, by less than one
// window pixel.
//
// The drive lamp: a small light in the border beside the picture's bottom right corner, never over
// the show. It goes in the border the 4:3 area leaves when that is wide enough; otherwise a strip
// along the bottom is kept for it and the picture takes the largest 4:3 area of what is left. A
// window opened with the lamp is that strip taller, so the picture keeps its whole-number sizes.
#include <cstdint>

namespace retrace::host {

// The window's size for one step of --scale.
inline constexpr int area_unit_width = 640;
inline constexpr int area_unit_height = 480;

struct PixelRect {
  int x = 0;
  int y = 0;
  int w = 0;
  int h = 0;
};

// The largest 4:3 area that fits an output of `width` x `height`, centred.
PixelRect picture_area(int width, int height);

struct WindowLayout {
  PixelRect picture;
  PixelRect lamp;  // empty without the lamp, or where the window has no room for it
};
// Where the picture and (with `drive_lamp`) the lamp go in an output of `width` x `height`.
WindowLayout window_layout(int width, int height, bool drive_lamp);
// The strip kept for the lamp in a window of `scale` area units.
int lamp_strip_height(int scale);
// The window's size at --scale `scale`.
PixelRect window_size(int scale, bool drive_lamp);
// The whole-number enlargement of `native` pixels before the smooth step to `target`: the least
// factor that reaches the target, at least 1.
int prescale_factor(int native, int target);
// Room kept for a title bar when the window's size is chosen to fit the display.
inline constexpr int title_bar_allowance = 32;
// --scale 0: the largest whole number of area units (with the lamp's strip) that fits `usable`
// (the display less its panels), leaving room for a title bar; at least 1.
int fitting_scale(int usable_width, int usable_height, bool drive_lamp);

// The lamp's colours: off, and lit (its glow, its core, the bright spot on the core).
struct LampColour {
  uint8_t r, g, b;
  constexpr uint32_t rgb() const { return uint32_t{r} << 16 | uint32_t{g} << 8 | b; }
};
inline constexpr LampColour lamp_off{34, 46, 36};
inline constexpr LampColour lamp_glow{28, 120, 48};
inline constexpr LampColour lamp_core{70, 225, 100};
inline constexpr LampColour lamp_spot{190, 255, 200};

// A small LED in `lamp`: dark, it is the body alone in lamp_off; lit, the body in lamp_glow, the
// core in lamp_core and the spot in lamp_spot, each drawn over the one before.
struct LampParts {
  PixelRect body;
  PixelRect core;
  PixelRect spot;
};
LampParts lamp_parts(const PixelRect& lamp);
// Paints the lamp with `fill(rect, colour)`, whatever the surface: dark, or lit; nothing where
// it has no place.
template <typename Fill>
void paint_lamp(const PixelRect& lamp, bool lit, Fill&& fill) {
  if (lamp.w <= 0 || lamp.h <= 0) return;
  const LampParts parts = lamp_parts(lamp);
  if (!lit) {
    fill(parts.body, lamp_off);
    return;
  }
  fill(parts.body, lamp_glow);
  fill(parts.core, lamp_core);
  fill(parts.spot, lamp_spot);
}

}  // namespace retrace::host
