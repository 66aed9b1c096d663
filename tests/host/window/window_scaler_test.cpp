// The window's software path on a memory buffer: the scaled picture against a plain model of the
// rule (the picture enlarged by repeating each pixel, then sampled linearly at each output pixel's
// centre), the lamp and the borders, and what a draw writes when little or nothing changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "host/window/software_scaler.h"
#include "host/window/window_layout.h"
#include "host/window/window_presenter.h"

namespace retrace::host {
namespace {

using platform::Picture;

constexpr uint32_t palette[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                  0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                  0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

// A picture of the adapter's colours in short runs; with `double_scan` each row comes twice.
Picture test_picture(int width, int height, bool double_scan, uint32_t seed) {
  std::mt19937 random(seed);
  Picture picture;
  picture.resize(width, height);
  for (int y = 0; y < height; ++y) {
    uint32_t* row = picture.pixels.data() + static_cast<size_t>(y) * width;
    if (double_scan && y % 2 == 1) {
      std::copy_n(row - width, width, row);
      continue;
    }
    uint32_t colour = palette[random() % 16];
    for (int x = 0; x < width; ++x) {
      if (random() % 3 == 0) colour = palette[random() % 16];
      row[x] = colour;
    }
  }
  return picture;
}

uint32_t mix(uint32_t a, uint32_t b, int64_t weight) {
  uint32_t out = 0;
  for (int shift : {0, 8, 16}) {
    const int64_t ca = a >> shift & 0xFF, cb = b >> shift & 0xFF;
    out |= static_cast<uint32_t>((ca * (256 - weight) + cb * weight + 128) >> 8) << shift;
  }
  return out;
}

// Where output pixel `d` of `target` samples an axis of `size` pixels: the two pixels either
// side of its centre, clamped to the edge, and the second's weight in 256ths, rounded.
struct Sample {
  int64_t first, second, weight;
};
Sample sample(int64_t d, int64_t target, int64_t size) {
  // Position (d + 1/2) * size / target - 1/2, as a fraction over 2 * target.
  const int64_t numerator = (2 * d + 1) * size - target, denominator = 2 * target;
  int64_t whole = numerator / denominator;
  if (numerator % denominator != 0 && numerator < 0) --whole;  // floor
  const int64_t rest = numerator - whole * denominator;
  return {std::clamp<int64_t>(whole, 0, size - 1), std::clamp<int64_t>(whole + 1, 0, size - 1),
          (rest * 512 + denominator) / (2 * denominator)};
}

// The rule as a model: the whole output, black, the picture in its area, the lamp drawn part
// over part.
std::vector<uint32_t> model_output(const Picture& picture, int width, int height, bool lamp,
                                   bool lit) {
  std::vector<uint32_t> out(static_cast<size_t>(width) * height, 0);
  const WindowLayout layout = window_layout(width, height, lamp);
  const PixelRect& area = layout.picture;
  const int across = prescale_factor(picture.width, area.w);
  const int down = prescale_factor(picture.height, area.h);
  const int enlarged_width = picture.width * across, enlarged_height = picture.height * down;
  std::vector<uint32_t> enlarged(static_cast<size_t>(enlarged_width) * enlarged_height);
  for (int y = 0; y < enlarged_height; ++y)
    for (int x = 0; x < enlarged_width; ++x)
      enlarged[static_cast<size_t>(y) * enlarged_width + x] =
          picture.pixels[static_cast<size_t>(y / down) * picture.width + x / across];
  auto at = [&](int64_t x, int64_t y) {
    return enlarged[static_cast<size_t>(y) * enlarged_width + static_cast<size_t>(x)];
  };
  for (int dy = 0; dy < area.h; ++dy) {
    const Sample sy = sample(dy, area.h, enlarged_height);
    for (int dx = 0; dx < area.w; ++dx) {
      const Sample sx = sample(dx, area.w, enlarged_width);
      const uint32_t upper = mix(at(sx.first, sy.first), at(sx.second, sy.first), sx.weight);
      const uint32_t lower = mix(at(sx.first, sy.second), at(sx.second, sy.second), sx.weight);
      out[static_cast<size_t>(area.y + dy) * width + area.x + dx] = mix(upper, lower, sy.weight);
    }
  }
  if (lamp && layout.lamp.w > 0) {
    const LampParts parts = lamp_parts(layout.lamp);
    auto fill = [&](const PixelRect& r, LampColour colour) {
      for (int y = r.y; y < r.y + r.h; ++y)
        for (int x = r.x; x < r.x + r.w; ++x)
          out[static_cast<size_t>(y) * width + x] = colour.rgb();
    };
    fill(parts.body, lit ? lamp_glow : lamp_off);
    if (lit) {
      fill(parts.core, lamp_core);
      fill(parts.spot, lamp_spot);
    }
  }
  return out;
}

// An output buffer with room around it (rows above and below, columns to the right of each row),
// which no draw may touch.
struct TestOutput {
  static constexpr int spare = 3;
  static constexpr uint32_t untouched = 0xDEADBEEF;
  TestOutput(int w, int h)
      : width(w), height(h), pixels(static_cast<size_t>(w + spare) * (h + 2 * spare), untouched) {}
  int pitch() const { return width + spare; }
  PixelBuffer buffer() {
    return {pixels.data() + static_cast<size_t>(spare) * pitch(), width, height, pitch()};
  }
  std::vector<uint32_t> visible() const {
    std::vector<uint32_t> out;
    for (int y = 0; y < height; ++y) {
      const auto row = pixels.begin() + static_cast<ptrdiff_t>(y + spare) * pitch();
      out.insert(out.end(), row, row + width);
    }
    return out;
  }
  bool spare_untouched() const {
    for (int y = 0; y < height + 2 * spare; ++y)
      for (int x = 0; x < pitch(); ++x) {
        const bool inside = y >= spare && y < spare + height && x < width;
        if (!inside && pixels[static_cast<size_t>(y) * pitch() + x] != untouched) return false;
      }
    return true;
  }
  int width, height;
  std::vector<uint32_t> pixels;
};

// The first pixel where two outputs differ, for the failure message.
std::string first_difference(const std::vector<uint32_t>& got, const std::vector<uint32_t>& want,
                             int width) {
  for (size_t i = 0; i < got.size(); ++i) {
    if (got[i] != want[i]) {
      char text[96];
      std::snprintf(text, sizeof text, "at (%zu, %zu): %06X, the rule gives %06X", i % width,
                    i / width, got[i], want[i]);
      return text;
    }
  }
  return "none";
}

TEST(SoftwareScaler, DrawsWhatTheRuleGivesAtEveryScaleAndSize) {
  const struct {
    int picture_width, picture_height;
    bool double_scan;
    int out_width, out_height;
    bool lamp;
  } cases[] = {
      {640, 400, true, 640, 496, true},     // --scale 1: across exact, down 2.4 from 2
      {640, 400, true, 1280, 992, true},    // --scale 2: across exact 2, down from 3
      {640, 400, true, 1920, 1488, true},   // --scale 3: across exact 3, down from 4
      {640, 400, true, 1920, 1080, true},   // full screen 16:9: both axes blend
      {640, 400, false, 1280, 1024, true},  // full screen 5:4: letter-boxed
      {640, 200, false, 1280, 992, true},   // the EGA picture
      {720, 400, false, 1280, 992, true},   // text mode: 9-dot cells
      {640, 350, false, 800, 600, true},    // a window resized by hand
      {640, 400, true, 320, 240, false},    // smaller than the picture
      {640, 400, true, 1001, 757, false},   // odd sizes
      {7, 5, false, 97, 61, true},
      // A window dragged (or set by a tool) far below its minimum size: a picture of a pixel or
      // two, the lamp where it still fits beside it and left out where it does not.
      {640, 400, true, 1, 1, true},
      {640, 400, true, 2, 2, true},
      {640, 400, true, 641, 1, true},
      {640, 400, true, 1279, 2, true},
      {640, 400, true, 320, 2, true},
      {640, 400, true, 1, 200, true},
      {640, 400, true, 3, 401, true},
      {640, 400, true, 40, 30, true},
      {640, 400, true, 2, 2, false},
      {640, 400, true, 1, 200, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.picture_width) + "x" + std::to_string(c.picture_height) +
                 " into " + std::to_string(c.out_width) + "x" + std::to_string(c.out_height));
    const Picture picture = test_picture(c.picture_width, c.picture_height, c.double_scan, 7);
    for (const bool lit : {false, true}) {
      TestOutput out(c.out_width, c.out_height);
      SoftwareScaler scaler;
      scaler.draw(picture, c.lamp, lit, out.buffer());
      const std::vector<uint32_t> want =
          model_output(picture, c.out_width, c.out_height, c.lamp, lit);
      EXPECT_EQ(out.visible() == want, true) << first_difference(out.visible(), want, c.out_width);
      EXPECT_TRUE(out.spare_untouched());
      // The lamp changing alone redraws it, inside the output too.
      for (const PixelRect& r : scaler.draw(picture, c.lamp, !lit, out.buffer())) {
        EXPECT_TRUE(r.x >= 0 && r.y >= 0 && r.w > 0 && r.h > 0 && r.x + r.w <= c.out_width &&
                    r.y + r.h <= c.out_height);
      }
      EXPECT_TRUE(out.spare_untouched());
    }
  }
}

// An axis whose size is a whole multiple of the picture's repeats pixels and never blends;
// elsewhere only pixels on a boundary between two native pixels blend.
TEST(SoftwareScaler, OnlyBoundaryPixelsBlend) {
  for (const ScaleStep& s : scale_steps(640, 1280)) EXPECT_EQ(s.weight, 0u);
  const std::vector<ScaleStep> down = scale_steps(400, 1080);
  for (size_t d = 0; d < down.size(); ++d) {
    EXPECT_LE(down[d].first, down[d].second);
    EXPECT_LE(down[d].second - down[d].first, 1);
    if (down[d].weight != 0) {
      EXPECT_NE(down[d].first, down[d].second) << d;
    }
  }
  EXPECT_EQ(down.front().first, 0);
  EXPECT_EQ(down.back().second, 399);
}

// After any sequence of pictures the output is what a fresh draw of the last one gives, and a
// draw writes only the output rows of the native rows that changed.
TEST(SoftwareScaler, WritesOnlyWhatChanged) {
  constexpr int width = 640, height = 400, out_width = 1920, out_height = 1080;
  const WindowLayout layout = window_layout(out_width, out_height, true);
  TestOutput out(out_width, out_height);
  SoftwareScaler scaler;
  Picture picture = test_picture(width, height, true, 1);
  auto draw = [&](bool lit) {
    const std::span<const PixelRect> written = scaler.draw(picture, true, lit, out.buffer());
    return std::vector<PixelRect>(written.begin(), written.end());
  };
  auto full = [&](const std::vector<PixelRect>& rects) {
    return rects.size() == 1 && rects[0].x == 0 && rects[0].y == 0 && rects[0].w == out_width &&
           rects[0].h == out_height;
  };
  EXPECT_TRUE(full(draw(false)));
  // The same picture and lamp: nothing.
  EXPECT_TRUE(draw(false).empty());
  // The lamp alone: its rectangle.
  const std::vector<PixelRect> lamp = draw(true);
  ASSERT_EQ(lamp.size(), 1u);
  EXPECT_EQ(lamp[0].x, layout.lamp.x);
  EXPECT_EQ(lamp[0].y, layout.lamp.y);
  EXPECT_EQ(lamp[0].w, layout.lamp.w);
  EXPECT_EQ(lamp[0].h, layout.lamp.h);

  // One native row changed: one band across the picture's area, covering exactly the output rows
  // that take anything from that row.
  const std::vector<ScaleStep> rows = scale_steps(height, layout.picture.h);
  for (const int changed : {0, 121, 255, 399}) {
    SCOPED_TRACE(changed);
    picture.pixels[static_cast<size_t>(changed) * width + 17] ^= 0xFFFFFF;
    const std::vector<PixelRect> band = draw(true);
    ASSERT_EQ(band.size(), 1u);
    EXPECT_EQ(band[0].x, layout.picture.x);
    EXPECT_EQ(band[0].w, layout.picture.w);
    for (int y = 0; y < layout.picture.h; ++y) {
      const bool takes = rows[y].first == changed || rows[y].second == changed;
      const bool inside =
          y >= band[0].y - layout.picture.y && y < band[0].y - layout.picture.y + band[0].h;
      EXPECT_EQ(takes, inside) << "output row " << y;
    }
    EXPECT_EQ(out.visible(), model_output(picture, out_width, out_height, true, true));
  }

  // Rows that repeat the row above start and stop doing so, in bands and one by one.
  std::mt19937 random(3);
  for (int step = 0; step < 40; ++step) {
    SCOPED_TRACE(step);
    const int from = static_cast<int>(random() % height);
    const int count = static_cast<int>(random() % 9);
    for (int n = from; n < std::min(height, from + count); ++n) {
      uint32_t* row = picture.pixels.data() + static_cast<size_t>(n) * width;
      if (n > 0 && random() % 2) {
        std::copy_n(row - width, width, row);
      } else {
        row[random() % width] = palette[random() % 16];
      }
    }
    const bool lit = random() % 2;
    draw(lit);
    const std::vector<uint32_t> want = model_output(picture, out_width, out_height, true, lit);
    ASSERT_EQ(out.visible() == want, true) << first_difference(out.visible(), want, out_width);
  }

  // After forget() and after a change of size everything is drawn again.
  scaler.forget();
  EXPECT_TRUE(full(draw(false)));
  picture = test_picture(720, 400, false, 2);
  EXPECT_TRUE(full(draw(false)));
  EXPECT_TRUE(out.spare_untouched());
}

TEST(PresentPath, SoftwareRasterizersAreToldFromGraphicsProcessors) {
  const struct {
    const char* renderer;
    const char* gl;
    bool software;
  } cases[] = {
      {"software", "", true},
      {"opengl", "llvmpipe (LLVM 15.0.6, 256 bits)", true},
      {"opengl", "Gallium 0.4 on softpipe", true},
      {"opengles2", "Software Rasterizer (swrast)", true},
      {"opengl", "Graphics Adapter 620 (GT2)", false},
      {"opengl", "Discrete GPU 6600 (navi, LLVM 15.0.6)", false},
      {"opengles2", "G52 embedded", false},
      {"direct3d11", "", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_software_renderer(c.renderer, c.gl), c.software) << c.renderer << " " << c.gl;
}

}  // namespace
}  // namespace retrace::host
