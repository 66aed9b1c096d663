// The window's parts that need no display: key codes and the Esc hold, wall-clock pacing, the
// mailbox between the show's thread and the window's, host refreshes, the 4:3 picture area and the
// lamp's place, the pixels packed for displays of other depths, screenshot names.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <future>

#include "host/window/pixel_packing.h"
#include "host/window/repeat_counter.h"
#include "host/window/wall_pacer.h"
#include "host/window/window_keys.h"
#include "host/window/window_mailbox.h"
#include "host/window/window_presenter.h"
#include "host/window/window_screenshot.h"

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

// Ten seconds of VGA pictures through the mailbox to host displays of common rates: the window
// takes the newest picture whenever its last present has returned, and with vertical sync each
// present returns at the host refresh after it began.
TEST(WindowMailbox, PicturesMeetHostDisplaysOfCommonRates) {
  const struct {
    double host_hz;
    double dropped_per_second;
    double repeated_per_second;
  } cases[] = {
      {60, 10.086, 0},
      {75, 0, 4.914},
      {144, 0, 73.914},
      {0, 0, 0},  // not synchronised: every picture goes out at once
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host_hz);
    const double host = c.host_hz > 0 ? 1 / c.host_hz : 0;
    const double phase = 0.0031;
    auto returns_at = [&](double begun) {
      return host > 0 ? phase + std::ceil((begun - phase) / host + 1e-9) * host : begun;
    };
    WindowMailbox mailbox;
    RepeatCounter repeats(host);
    platform::Picture posted, shown;
    bool lamp = false;
    const int pictures = static_cast<int>(10 / vga_refresh_seconds);
    double window_free = 0, waiting_since = 0;
    bool waiting = false;
    for (int n = 0; n <= pictures; ++n) {
      const double t = n * vga_refresh_seconds;
      if (waiting && window_free < t) {
        ASSERT_TRUE(mailbox.take_picture(shown, lamp));
        window_free = returns_at(std::max(window_free, waiting_since));
        repeats.presented(window_free);
        waiting = false;
      }
      if (n == pictures) break;
      posted.resize(2, 2);
      mailbox.post_picture(posted, false);
      waiting = true;
      waiting_since = t;
    }
    EXPECT_EQ(repeats.presented_pictures() + mailbox.dropped_pictures(),
              static_cast<uint64_t>(pictures));
    EXPECT_NEAR(static_cast<double>(mailbox.dropped_pictures()), 10 * c.dropped_per_second, 2);
    EXPECT_NEAR(static_cast<double>(repeats.repeated_refreshes()), 10 * c.repeated_per_second, 3);
  }
}

TEST(WindowMailbox, TheNewestPictureWinsAndALampFlashIsKept) {
  WindowMailbox mailbox;
  const auto now = WindowMailbox::Clock::now;
  platform::Picture picture, taken;
  bool lamp = true;
  EXPECT_FALSE(mailbox.wait_for_picture(now()));
  EXPECT_FALSE(mailbox.take_picture(taken, lamp));
  for (const auto& [width, lit] : {std::pair{1, true}, std::pair{2, false}, std::pair{3, false}}) {
    picture.resize(width, 1);
    mailbox.post_picture(picture, lit);
  }
  EXPECT_TRUE(mailbox.wait_for_picture(now() + std::chrono::hours(1)));
  ASSERT_TRUE(mailbox.take_picture(taken, lamp));
  EXPECT_EQ(taken.width, 3);
  EXPECT_TRUE(lamp);  // lit with a dropped picture
  EXPECT_EQ(mailbox.dropped_pictures(), 2u);
  EXPECT_FALSE(mailbox.wait_for_picture(now()));
  EXPECT_FALSE(mailbox.take_picture(taken, lamp));
  picture.resize(4, 1);
  mailbox.post_picture(picture, false);
  ASSERT_TRUE(mailbox.take_picture(taken, lamp));
  EXPECT_EQ(taken.width, 4);
  EXPECT_FALSE(lamp);
}

TEST(WindowMailbox, KeysKeepTheirOrderAndTheFirstStopHolds) {
  WindowMailbox mailbox;
  mailbox.queue_key({0x01, true});
  mailbox.queue_key({0x31, true});
  mailbox.queue_key({0x01, false});
  const std::vector<WindowKey> keys = mailbox.take_keys();
  ASSERT_EQ(keys.size(), 3u);
  EXPECT_EQ(keys[0].make_code, 0x01);
  EXPECT_EQ(keys[1].make_code, 0x31);
  EXPECT_FALSE(keys[2].down);
  EXPECT_TRUE(mailbox.take_keys().empty());
  EXPECT_FALSE(mailbox.stop_requested());
  mailbox.request_stop(ExitStatus::done);
  mailbox.request_stop(stopped_by_signal(15));
  EXPECT_EQ(mailbox.stop_requested(), ExitStatus::done);
  EXPECT_EQ(mailbox.sleep_until(WindowMailbox::Clock::now() + std::chrono::hours(1)),
            ExitStatus::done);
}

// A stop from the window wakes the show's thread from a sleep towards a far deadline. The time
// limit only turns a hang into a failure.
TEST(WindowMailbox, AStopWakesTheSleepingShow) {
  WindowMailbox mailbox;
  auto slept = std::async(std::launch::async, [&] {
    return mailbox.sleep_until(WindowMailbox::Clock::now() + std::chrono::hours(1));
  });
  EXPECT_EQ(slept.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
  mailbox.request_stop(stopped_by_signal(2));
  ASSERT_EQ(slept.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(slept.get(), stopped_by_signal(2));
}

// The window's thread waits in the mailbox, woken by the show's thread alone (no event goes
// through the display server): by a picture posted into an empty mailbox and by the show's end.
// The time limits only turn a hang into a failure.
TEST(WindowMailbox, APictureAndTheShowsEndWakeTheWaitingWindow) {
  WindowMailbox mailbox;
  auto wait = [&] {
    return std::async(std::launch::async, [&] {
      return mailbox.wait_for_picture(WindowMailbox::Clock::now() + std::chrono::hours(1));
    });
  };
  auto waited = wait();
  EXPECT_EQ(waited.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
  platform::Picture picture, taken;
  picture.resize(2, 2);
  mailbox.post_picture(picture, false);
  ASSERT_EQ(waited.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_TRUE(waited.get());
  bool lamp = false;
  ASSERT_TRUE(mailbox.take_picture(taken, lamp));

  waited = wait();
  EXPECT_EQ(waited.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
  EXPECT_FALSE(mailbox.finished());
  mailbox.show_finished();
  ASSERT_EQ(waited.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_TRUE(waited.get());
  EXPECT_TRUE(mailbox.finished());
  // An ended show never makes the window wait again.
  EXPECT_TRUE(mailbox.wait_for_picture(WindowMailbox::Clock::now() + std::chrono::hours(1)));
}

TEST(RepeatCounter, CountsTheHostRefreshesBetweenPresents) {
  RepeatCounter counter(0.010);
  for (const double t : {1.000, 1.010, 1.030, 1.0405, 1.0695}) counter.presented(t);
  EXPECT_EQ(counter.presented_pictures(), 5u);
  EXPECT_EQ(counter.repeated_refreshes(), 3u);  // one before 1.030, two before 1.0695
  RepeatCounter unsynchronised(0);
  for (const double t : {1.0, 1.5, 3.0}) unsynchronised.presented(t);
  EXPECT_EQ(unsynchronised.repeated_refreshes(), 0u);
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
  EXPECT_EQ(fitting_scale(1280, 1024, true), 2);
  EXPECT_EQ(fitting_scale(1920, 1080, true), 2);
  EXPECT_EQ(fitting_scale(3840, 2160, true), 4);
  EXPECT_EQ(fitting_scale(800, 500, true), 1);  // at least one unit
  EXPECT_EQ(fitting_scale(1280, 992, false), 2);
  EXPECT_EQ(fitting_scale(1280, 992, true), 1);  // the lamp's strip does not fit twice
}

// The lamp stands in the border, never over the picture, and a window of whole units keeps its
// picture at whole units.
TEST(WindowLayout, TheLampStandsBesideThePicture) {
  const struct {
    int w, h;
    PixelRect picture;
    PixelRect lamp;
  } cases[] = {
      // --scale 1 and 2: a strip below, the picture exactly one and two units large.
      {640, 496, {0, 0, 640, 480}, {628, 485, 12, 6}},
      {1280, 992, {0, 0, 1280, 960}, {1256, 970, 24, 12}},
      // Full screen on 16:9: the pillar-box border holds the lamp.
      {1920, 1080, {240, 0, 1440, 1080}, {1684, 1068, 24, 12}},
      // Full screen on 5:4: the letter-box border below is tall enough.
      {1280, 1024, {0, 32, 1280, 960}, {1256, 1002, 24, 12}},
      // A window resized to 4:3: a strip is taken from it.
      {800, 600, {11, 0, 778, 584}, {777, 589, 12, 6}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    const WindowLayout layout = window_layout(c.w, c.h, true);
    for (const auto& [got, want] : {std::pair{layout.picture, c.picture}, {layout.lamp, c.lamp}}) {
      EXPECT_EQ(got.x, want.x);
      EXPECT_EQ(got.y, want.y);
      EXPECT_EQ(got.w, want.w);
      EXPECT_EQ(got.h, want.h);
    }
    const PixelRect& p = layout.picture;
    const PixelRect& l = layout.lamp;
    const bool apart = l.x >= p.x + p.w || l.x + l.w <= p.x || l.y >= p.y + p.h || l.y + l.h <= p.y;
    EXPECT_TRUE(apart);
    EXPECT_TRUE(l.x >= 0 && l.y >= 0 && l.x + l.w <= c.w && l.y + l.h <= c.h);
  }
  // Without the lamp nothing is kept for it.
  const WindowLayout plain = window_layout(640, 480, false);
  EXPECT_EQ(plain.picture.w, 640);
  EXPECT_EQ(plain.picture.h, 480);
  EXPECT_EQ(plain.lamp.w, 0);
  EXPECT_EQ(window_size(2, false).h, 960);
  EXPECT_EQ(window_size(2, true).h, 992);
  EXPECT_EQ(window_size(2, true).w, 1280);
}

// At every size a window can be made (a tool or a window manager may ignore its minimum size),
// the picture and the lamp lie inside the window and apart, and the lamp is left out only where it
// has no room.
TEST(WindowLayout, EverySizeKeepsThePictureAndTheLampInside) {
  auto inside = [](const PixelRect& r, int w, int h) {
    return r.x >= 0 && r.y >= 0 && r.w >= 0 && r.h >= 0 && r.x + r.w <= w && r.y + r.h <= h;
  };
  for (int w = 1; w <= 700; ++w) {
    for (int h = 1; h <= 540; ++h) {
      for (const bool lamp : {false, true}) {
        const WindowLayout layout = window_layout(w, h, lamp);
        const PixelRect& p = layout.picture;
        const PixelRect& l = layout.lamp;
        ASSERT_TRUE(inside(p, w, h) && inside(l, w, h)) << w << "x" << h << " lamp " << lamp;
        ASSERT_TRUE(p.w > 0 || p.h == 0) << w << "x" << h;
        if (l.w == 0) continue;
        ASSERT_TRUE(lamp);
        const bool apart =
            l.x >= p.x + p.w || l.x + l.w <= p.x || l.y >= p.y + p.h || l.y + l.h <= p.y;
        ASSERT_TRUE(apart) << w << "x" << h;
      }
    }
  }
  // The sizes that once put the lamp beyond the window: left out where it cannot fit, kept in a
  // border that is large enough.
  const struct {
    int w, h;
    bool lamp_shown;
  } cases[] = {{1, 1, false},   {2, 2, false},   {641, 1, false}, {1279, 2, false}, {320, 2, false},
               {1, 200, false}, {3, 401, false}, {40, 30, true},  {100, 400, true}, {700, 6, true}};
  for (const auto& c : cases) {
    const WindowLayout layout = window_layout(c.w, c.h, true);
    EXPECT_EQ(layout.lamp.w > 0, c.lamp_shown) << c.w << "x" << c.h;
    if (!c.lamp_shown) {
      const PixelRect plain = window_layout(c.w, c.h, false).picture;
      EXPECT_EQ(layout.picture.w, plain.w) << c.w << "x" << c.h;
      EXPECT_EQ(layout.picture.h, plain.h) << c.w << "x" << c.h;
    }
  }
}

// Pixels packed for displays of other depths and channel orders: the high bits of a narrow channel,
// the high bits repeated below in a wide one (full white stays full), each channel in its place.
TEST(PixelPacking, PutsEachChannelWhereTheDisplaysMaskSays) {
  const struct {
    const char* name;
    uint32_t red, green, blue;
    int bytes;
    uint32_t colour, packed;
  } cases[] = {
      {"16-bit 5:6:5 white", 0xF800, 0x07E0, 0x001F, 2, 0xFFFFFF, 0xFFFF},
      {"16-bit 5:6:5 brown", 0xF800, 0x07E0, 0x001F, 2, 0xAA5500, 0xAAA0},
      {"15-bit 5:5:5 white", 0x7C00, 0x03E0, 0x001F, 2, 0xFFFFFF, 0x7FFF},
      {"30-bit white", 0x3FF00000, 0x000FFC00, 0x000003FF, 4, 0xFFFFFF, 0x3FFFFFFF},
      {"30-bit grey-blue", 0x3FF00000, 0x000FFC00, 0x000003FF, 4, 0x804020, 0x20240480},
      {"24-bit blue first", 0x0000FF, 0x00FF00, 0xFF0000, 4, 0x123456, 0x563412},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<PixelPacking> packing = pixel_packing(c.red, c.green, c.blue, c.bytes);
    ASSERT_TRUE(packing);
    // A row of three, the colour packed into the middle one only.
    const uint32_t row[3] = {0x111111, c.colour, 0x222222};
    uint8_t packed[3 * 4];
    std::memset(packed, 0xA5, sizeof packed);
    pack_pixels(*packing, row, 3, packed, 3 * c.bytes, {1, 0, 1, 1});
    uint32_t got = 0;
    std::memcpy(&got, packed + c.bytes, static_cast<size_t>(c.bytes));
    EXPECT_EQ(got, c.packed);
    for (int i = 0; i < c.bytes; ++i) {
      EXPECT_EQ(packed[i], 0xA5);
      EXPECT_EQ(packed[2 * c.bytes + i], 0xA5);
    }
  }
  // Masks that cannot hold a channel: none, split, or beyond the pixel; pixels of 3 bytes.
  EXPECT_FALSE(pixel_packing(0, 0x07E0, 0x001F, 2));
  EXPECT_FALSE(pixel_packing(0xF0F0, 0x0700, 0x000F, 2));
  EXPECT_FALSE(pixel_packing(0xFF0000, 0x00FF00, 0x0000FF, 2));
  EXPECT_FALSE(pixel_packing(0xFF0000, 0x00FF00, 0x0000FF, 3));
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
