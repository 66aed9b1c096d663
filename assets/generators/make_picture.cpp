// Draws the built-in show's picture, a 640x100 dusk in the eight colours: sky bands, a striped
// sun sinking behind a mountain range, a city skyline on the horizon and a grid running to it.
// Everything is made of long horizontal runs and byte-wide shapes, so that it codes small.
//
// Usage: make_picture OUT.png
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "files/png_io.h"
#include "kit/picture_codec.h"

namespace {

using retrace::kit::picture_height;
using retrace::kit::picture_width;

enum Colour : uint8_t { black, blue, green, cyan, red, magenta, brown, grey };

constexpr int horizon = 66;  // first row of the ground
constexpr int sun_x = 320;
constexpr int sun_y = 54;
constexpr int sun_radius = 36;  // in rows
// On a 4:3 screen a row of the 640x200 mode is 2.4 times as tall as a pixel is wide.
constexpr double pixel_aspect = 2.4;

struct Canvas {
  uint8_t pixels[picture_height][picture_width]{};
  void set(int x, int y, uint8_t colour) {
    if (x >= 0 && x < picture_width && y >= 0 && y < picture_height) pixels[y][x] = colour;
  }
  void row(int y, int from, int to, uint8_t colour) {
    for (int x = from; x < to; ++x) set(x, y, colour);
  }
};

// Two colours mixed in whole rows: `share` of the rows (0..1) in the second, spread evenly.
uint8_t banded(int y, double share, uint8_t first, uint8_t second) {
  const double before = std::floor(y * share);
  const double after = std::floor((y + 1) * share);
  return after > before ? second : first;
}

void draw_sky(Canvas& canvas) {
  for (int y = 0; y < horizon; ++y) {
    uint8_t colour;
    if (y < 14) {
      colour = black;
    } else if (y < 26) {
      colour = banded(y, (y - 14) / 12.0, black, blue);
    } else if (y < 34) {
      colour = blue;
    } else if (y < 48) {
      colour = banded(y, (y - 34) / 14.0, blue, magenta);
    } else {
      colour = magenta;
    }
    canvas.row(y, 0, picture_width, colour);
  }
  // A few stars in the dark top, on byte boundaries' worth of spacing. None stands on rows 0, 2,
  // 4, 6 or 8: those show again in the strip at the screen's bottom edge, which stays black.
  const int stars[][2] = {{37, 3},   {101, 9},  {166, 5},  {229, 11}, {291, 3}, {358, 7},
                          {419, 5},  {477, 10}, {539, 3},  {603, 9},  {70, 16}, {198, 18},
                          {455, 17}, {577, 15}, {262, 20}, {515, 21}};
  for (const auto& star : stars) canvas.set(star[0], star[1], grey);
}

// The sun: brown above, red below, cut by sky-coloured stripes that widen towards the horizon.
void draw_sun(Canvas& canvas) {
  for (int y = sun_y - sun_radius; y < horizon; ++y) {
    const double dy = y - sun_y + 0.5;
    if (std::fabs(dy) >= sun_radius) continue;
    const int half = static_cast<int>(std::sqrt(sun_radius * sun_radius - dy * dy) * pixel_aspect);
    const int below_middle = y - (sun_y - 8);
    if (below_middle >= 0) {
      const int period = 6;
      const int gap = 1 + below_middle / 7;
      if (below_middle % period < std::min(gap, period - 1)) continue;
    }
    canvas.row(y, sun_x - half, sun_x + half, y < sun_y - 6 ? brown : red);
  }
}

// Mountains: a blue range whose ridge is a sum of slow waves.
void draw_mountains(Canvas& canvas) {
  for (int x = 0; x < picture_width; ++x) {
    const double t = x / static_cast<double>(picture_width);
    const double ridge = 50.0 - 7.0 * std::sin(t * 9.0 + 0.6) - 4.0 * std::sin(t * 23.0 + 1.3) -
                         2.0 * std::sin(t * 51.0);
    // Low around the sun so that it stands clear.
    const double clearance = std::max(0.0, 1.0 - std::fabs(x - sun_x) / 150.0);
    const int top = static_cast<int>(ridge + clearance * 9.0);
    for (int y = top; y < horizon; ++y) canvas.set(x, y, blue);
  }
}

// The skyline: black blocks 8 or 16 pixels wide, standing on the horizon, with a few lit windows.
void draw_city(Canvas& canvas) {
  unsigned seed = 12345;
  const auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7fff;
  };
  for (int x = 0; x < picture_width;) {
    const int width = 8 * (1 + static_cast<int>(next() % 3));
    const bool near_sun = std::abs(x + width / 2 - sun_x) < 100;
    const int height =
        near_sun ? 3 + static_cast<int>(next() % 5) : 6 + static_cast<int>(next() % 12);
    for (int y = horizon - height; y < horizon; ++y) canvas.row(y, x, x + width, black);
    if (height >= 10) {
      for (int y = horizon - height + 2; y < horizon - 2; y += 3) {
        if (next() % 3 == 0) canvas.row(y, x + 2, x + 4, brown);
        if (width > 8 && next() % 3 == 0) canvas.row(y, x + 10, x + 12, brown);
      }
    }
    x += width;
  }
}

// The ground: black, with a magenta grid of lines that run to a point on the horizon and
// cross-lines that crowd towards it.
void draw_ground(Canvas& canvas) {
  for (int y = horizon; y < picture_height; ++y) canvas.row(y, 0, picture_width, black);
  canvas.row(horizon, 0, picture_width, magenta);
  const double depth = picture_height - horizon;
  for (int k = 3; k <= 10; ++k) {
    const int y = horizon + static_cast<int>(std::round(depth * (k * k) / 100.0));
    if (y < picture_height) canvas.row(y, 0, picture_width, magenta);
  }
  for (int line = -8; line <= 8; ++line) {
    for (int y = horizon + 1; y < picture_height; ++y) {
      const double spread = (y - horizon) / depth;
      const double centre = sun_x + line * 40.0 * (0.15 + spread * 3.0);
      const double width = 1.0 + spread * 3.0;
      const int x = static_cast<int>(std::round(centre - width / 2));
      canvas.row(y, x, x + static_cast<int>(std::round(width)), magenta);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_picture OUT.png\n");
    return 2;
  }
  static Canvas canvas;
  draw_sky(canvas);
  draw_sun(canvas);
  draw_mountains(canvas);
  draw_city(canvas);
  draw_ground(canvas);

  retrace::platform::Picture image{picture_width, picture_height, {}};
  image.pixels.reserve(static_cast<size_t>(picture_width) * picture_height);
  for (const auto& row : canvas.pixels) {
    for (uint8_t colour : row) image.pixels.push_back(retrace::kit::picture_palette[colour]);
  }
  std::string error;
  if (!retrace::files::write_png(argv[1], image, error)) {
    std::fprintf(stderr, "make_picture: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
