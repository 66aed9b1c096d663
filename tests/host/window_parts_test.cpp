// The window's parts that need no display: key codes and the Esc hold, wall-clock pacing, matching
// pictures to host refreshes, the 4:3 picture area, screenshot names.
#include <gtest/gtest.h>

#include <cmath>

#include "host/refresh_matcher.h"
#include "host/wall_pacer.h"
#include "host/window_keys.h"
#include "host/window_presenter.h"
#include "host/window_screenshot.h"

namespace retrace::host {
namespace {

constexpr double vga_refresh_seconds = 449.0 * 800 / 25175000;  // about 70.086 Hz

TEST(PcMakeCode, KeysTheShowAndItsPromptUse) {
  const struct {
    SDL_Scancode host;
    uint8_t make;
  } cases[] = {
      {SDL_SCANCODE_ESCAPE, 0x01},
      {SDL_SCANCODE_Y, 0x15},
      {SDL_SCANCODE_N, 0x31},
      {SDL_SCANCODE_RETURN, 0x1C},
      {SDL_SCANCODE_SPACE, 0x39},
      {SDL_SCANCODE_LSHIFT, 0x2A},
      {SDL_SCANCODE_1, 0x02},
      {SDL_SCANCODE_F10, 0x44},
      {SDL_SCANCODE_KP_5, 0x4C},
      // Keys the 83-key keyboard lacks send their keypad twins, with no E0h prefix.
      {SDL_SCANCODE_UP, 0x48},
      {SDL_SCANCODE_DELETE, 0x53},
      {SDL_SCANCODE_RCTRL, 0x1D},
  };
  for (const auto& c : cases)
    EXPECT_EQ(pc_make_code(c.host), c.make) << SDL_GetScancodeName(c.host);
  EXPECT_FALSE(pc_make_code(SDL_SCANCODE_F11));  // the window's own
  EXPECT_FALSE(pc_make_code(SDL_SCANCODE_F12));
  EXPECT_FALSE(pc_make_code(SDL_SCANCODE_LGUI));
}

TEST(KeyRelay, EscReleaseWaitsForTheNextFrameCheck) {
  KeyRelay relay;
  relay.key_down(0x01);
  relay.key_up(0x01);
  relay.key_down(0x31);  // behind the held release, in order
  EXPECT_EQ(relay.take_ready(), (std::vector<uint8_t>{0x01}));
  relay.frame_checked();
  EXPECT_EQ(relay.take_ready(), (std::vector<uint8_t>{0x81, 0x31}));
}

TEST(KeyRelay, EscReleaseWaitsTwoRetracesWhereNoFramesAreCounted) {
  KeyRelay relay;
  relay.key_down(0x01);
  relay.key_up(0x01);
  EXPECT_EQ(relay.take_ready(), (std::vector<uint8_t>{0x01}));
  EXPECT_TRUE(relay.take_ready().empty());
  EXPECT_EQ(relay.take_ready(), (std::vector<uint8_t>{0x81}));
}

TEST(KeyRelay, AFrameCheckBeforeThePressDoesNotCount) {
  KeyRelay relay;
  relay.frame_checked();
  relay.key_down(0x01);
  relay.key_up(0x01);
  EXPECT_EQ(relay.take_ready(), (std::vector<uint8_t>{0x01}));
  EXPECT_TRUE(relay.take_ready().empty());
}

TEST(KeyRelay, OtherKeysAndASeenEscPassAtOnce) {
  KeyRelay relay;
  relay.key_down(0x15);
  relay.key_up(0x15);
  EXPECT_EQ(relay.take_ready(), (std::vector<uint8_t>{0x15, 0x95}));
  relay.key_down(0x01);
  EXPECT_EQ(relay.take_ready(), (std::vector<uint8_t>{0x01}));
  relay.frame_checked();
  relay.key_up(0x01);
  EXPECT_EQ(relay.take_ready(), (std::vector<uint8_t>{0x81}));
  // A second press starts its own hold.
  relay.key_down(0x01);
  relay.key_up(0x01);
  EXPECT_EQ(relay.take_ready(), (std::vector<uint8_t>{0x01}));
}

TEST(WallPacer, DeadlinesComeFromTheAnchorAndDoNotDrift) {
  using Clock = WallPacer::Clock;
  WallPacer pacer(vga_refresh_seconds, 4);
  const Clock::time_point start{};
  pacer.anchor(start, 0);
  // An hour of refreshes, each asked for on time: the last deadline is still exact.
  const uint64_t refreshes = 3600 * 70;
  Clock::time_point due{};
  for (uint64_t n = 1; n <= refreshes; n += 997) {
    const double v = static_cast<double>(n) * vga_refresh_seconds;
    due = pacer.deadline(
        v, start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(v)));
    const double error = std::chrono::duration<double>(due - start).count() - v;
    ASSERT_LT(std::abs(error), 1e-6) << n;
  }
  EXPECT_EQ(pacer.dropped_refreshes(), 0u);
  EXPECT_EQ(pacer.re_anchors(), 0u);
}

TEST(WallPacer, FallingFarBehindReAnchorsAndCountsTheLostRefreshes) {
  using Clock = WallPacer::Clock;
  using std::chrono::milliseconds;
  WallPacer pacer(vga_refresh_seconds, 4);
  const Clock::time_point start{};
  pacer.anchor(start, 0);
  // Three refreshes late: caught up, no re-anchor.
  const double v1 = 10 * vga_refresh_seconds;
  const auto late = start + milliseconds(143 + 43);
  EXPECT_LT(pacer.deadline(v1, late), late);
  EXPECT_EQ(pacer.re_anchors(), 0u);
  // A one-second stall: the next deadline is now, and about 70 refreshes were never shown.
  const double v2 = 11 * vga_refresh_seconds;
  const auto stalled = start + milliseconds(157 + 1000);
  EXPECT_EQ(pacer.deadline(v2, stalled), stalled);
  EXPECT_EQ(pacer.re_anchors(), 1u);
  EXPECT_NEAR(static_cast<double>(pacer.dropped_refreshes()), 70, 1);
  // Later moments are due from the new anchor.
  const auto next = pacer.deadline(v2 + vga_refresh_seconds, stalled);
  EXPECT_NEAR(std::chrono::duration<double>(next - stalled).count(), vga_refresh_seconds, 1e-6);
}

// Ten seconds of VGA pictures on host displays of common rates, each present waiting for the
// host's refresh as vertical sync does.
TEST(RefreshMatcher, PicturesMeetHostDisplaysOfCommonRates) {
  const struct {
    double host_hz;
    double dropped_per_second;
    double repeated_per_second;
  } cases[] = {
      {60, 10.086, 0},
      {75, 0, 4.914},
      {144, 0, 73.914},
      {0, 0, 0},  // not synchronised: every picture goes out
  };
  for (const auto& c : cases) {
    const double host = c.host_hz > 0 ? 1 / c.host_hz : 0;
    RefreshMatcher matcher(vga_refresh_seconds, host);
    const double phase = 0.0031;
    const int pictures = static_cast<int>(10 / vga_refresh_seconds);
    for (int n = 0; n < pictures; ++n) {
      const double due = n * vga_refresh_seconds;
      if (!matcher.picture_ready(due)) continue;
      if (host > 0) {
        const double shown = phase + std::ceil((due - phase) / host) * host;
        matcher.presented(shown, shown - due);
      }
    }
    SCOPED_TRACE(c.host_hz);
    EXPECT_EQ(matcher.presented_pictures() + matcher.dropped_pictures(),
              static_cast<uint64_t>(pictures));
    EXPECT_NEAR(static_cast<double>(matcher.dropped_pictures()), 10 * c.dropped_per_second, 2);
    // The refreshes after the last picture are not counted yet: up to two or three.
    EXPECT_NEAR(static_cast<double>(matcher.repeated_pictures()), 10 * c.repeated_per_second, 3);
  }
}

TEST(PictureArea, LargestCentredFourByThree) {
  const struct {
    int w, h;
    PixelRect area;
  } cases[] = {
      {640, 480, {0, 0, 640, 480}},       {1280, 960, {0, 0, 1280, 960}},
      {1920, 1080, {240, 0, 1440, 1080}}, {1000, 1000, {0, 125, 1000, 750}},
      {641, 480, {0, 0, 640, 480}},
  };
  for (const auto& c : cases) {
    const PixelRect a = picture_area(c.w, c.h);
    EXPECT_EQ(a.x, c.area.x) << c.w << "x" << c.h;
    EXPECT_EQ(a.y, c.area.y) << c.w << "x" << c.h;
    EXPECT_EQ(a.w, c.area.w) << c.w << "x" << c.h;
    EXPECT_EQ(a.h, c.area.h) << c.w << "x" << c.h;
  }
}

TEST(PictureArea, WholeNumberEnlargementReachesTheArea) {
  EXPECT_EQ(prescale_factor(640, 1280), 2);  // exact: no smoothing on this axis
  EXPECT_EQ(prescale_factor(400, 960), 3);   // 2.4: enlarged 3 times, then brought down
  EXPECT_EQ(prescale_factor(200, 480), 3);
  EXPECT_EQ(prescale_factor(720, 1280), 2);
  EXPECT_EQ(prescale_factor(350, 480), 2);
  EXPECT_EQ(prescale_factor(640, 320), 1);  // smaller than native
  EXPECT_EQ(fitting_scale(1280, 1024), 2);
  EXPECT_EQ(fitting_scale(1920, 1080), 2);
  EXPECT_EQ(fitting_scale(3840, 2160), 4);
  EXPECT_EQ(fitting_scale(800, 500), 1);  // at least one unit
}

TEST(ScreenshotFileName, DateAndTimeThenANumberWhenTaken) {
  std::tm t{};
  t.tm_year = 2024 - 1900;
  t.tm_mon = 2;
  t.tm_mday = 7;
  t.tm_hour = 9;
  t.tm_min = 5;
  t.tm_sec = 3;
  EXPECT_EQ(screenshot_file_name(t, 1), "retrace-20240307-090503.png");
  EXPECT_EQ(screenshot_file_name(t, 2), "retrace-20240307-090503-2.png");
}

}  // namespace
}  // namespace retrace::host
