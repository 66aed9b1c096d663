// The real window, under a private X server: the player started on a fixture show, its window
// grabbed and compared with the headless recorder's picture, Esc typed and the window closed as a
// user would, and the pacing measured from the trace's wall clock. Times are reported, not
// asserted on.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string_view>

#include "files/png_io.h"
#include "host/window/software_scaler.h"
#include "host/window/window_layout.h"
#include "platform/machine.h"
#include "platform/video/scan_out.h"
#include "support/fixture_show.h"
#include "support/media_probe.h"
#include "support/program_run.h"
#include "support/temp_folder.h"
#include "support/virtual_display.h"

namespace retrace {
namespace {

using namespace test_support;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double vga_refresh_seconds = 449.0 * 800 / 25175000;
// A colour channel may differ this much where linear filtering meets a pixel's edge.
constexpr int channel_tolerance = 48;

struct TraceLine {
  uint32_t frame = 0;
  std::optional<uint64_t> wall_us;
};

std::vector<TraceLine> read_trace(const fs::path& path) {
  std::vector<TraceLine> lines;
  std::ifstream in(path);
  std::string text;
  while (std::getline(in, text)) {
    TraceLine line;
    line.frame = static_cast<uint32_t>(std::stoul(text.substr(text.find(':') + 1)));
    const size_t wall = text.find("\"wall_us\": ");
    if (wall != std::string::npos) line.wall_us = std::stoull(text.substr(wall + 11));
    lines.push_back(line);
  }
  return lines;
}

// The share of the picture's pixels that the grabbed window shows, sampled at the centre of
// where each pixel lands in the 4:3 area (beside the drive lamp's strip), leaving out the native
// rectangle `skip`.
double share_shown(const platform::Picture& grab, const platform::Picture& picture,
                   host::PixelRect skip = {}) {
  const host::PixelRect area = host::window_layout(grab.width, grab.height, true).picture;
  size_t compared = 0, same = 0;
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      if (x >= skip.x && x < skip.x + skip.w && y >= skip.y && y < skip.y + skip.h) continue;
      const int gx = area.x + static_cast<int>((x + 0.5) * area.w / picture.width);
      const int gy = area.y + static_cast<int>((y + 0.5) * area.h / picture.height);
      const uint32_t want = picture.pixels[static_cast<size_t>(y) * picture.width + x];
      const uint32_t got = grab.pixels[static_cast<size_t>(gy) * grab.width + gx];
      bool close = true;
      for (int shift : {0, 8, 16}) {
        const int a = static_cast<int>(want >> shift & 0xFF),
                  b = static_cast<int>(got >> shift & 0xFF);
        close = close && std::abs(a - b) <= channel_tolerance;
      }
      ++compared;
      same += close;
    }
  }
  return compared ? static_cast<double>(same) / static_cast<double>(compared) : 0;
}

// Sets environment variables for the players started while it lives.
class ScopedEnvironment {
 public:
  ScopedEnvironment(std::initializer_list<std::pair<const char*, std::string>> values) {
    for (const auto& [name, value] : values) {
      ::setenv(name, value.c_str(), 1);
      names_.push_back(name);
    }
  }
  ~ScopedEnvironment() {
    for (const char* name : names_) ::unsetenv(name);
  }

 private:
  std::vector<const char*> names_;
};

class WindowRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!program_on_path("Xvfb")) return;
    display_ = new VirtualDisplay;
    if (!display_->start()) {
      delete display_;
      display_ = nullptr;
    }
  }
  static void TearDownTestSuite() {
    delete display_;
    display_ = nullptr;
  }
  void SetUp() override {
    if (!program_on_path("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_NE(display_, nullptr) << "Xvfb did not start";
    for (const char* tool : {"xdotool"})
      ASSERT_TRUE(program_on_path(tool)) << tool << " is missing: run scripts/install-deps";
    fs::create_directories(folder_ / "show");
    FixtureShow::looping().write_to(folder_ / "show");
  }

  std::unique_ptr<PlayerProcess> start_player(const std::vector<std::string>& arguments) {
    return std::make_unique<PlayerProcess>(
        PlayerLaunch{arguments, folder_.path(), folder_ / "stderr.txt", display_->name()});
  }
  std::string player_stderr() const { return test_support::read_text(folder_ / "stderr.txt"); }
  // Five grabs of `window` 100 ms apart, for a test that needs one of them to show a whole
  // refresh (a grab may fall between two refreshes' rows); none when one could not be read.
  static std::vector<platform::Picture> a_few_grabs(const VirtualDisplay& display,
                                                    unsigned long window) {
    std::vector<platform::Picture> grabs;
    for (int i = 0; i < 5; ++i) {
      VirtualDisplay::Grab taken = display.grab_window(window);
      if (taken.pixels.empty()) return {};
      grabs.push_back({taken.width, taken.height, std::move(taken.pixels)});
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return grabs;
  }
  platform::Picture grab(unsigned long window) const {
    VirtualDisplay::Grab taken = display_->grab_window(window);
    EXPECT_FALSE(taken.pixels.empty()) << "window " << window << " could not be read";
    return {taken.width, taken.height, std::move(taken.pixels)};
  }
  // Waits for the player's first picture in the window (until then it is all black), so that a
  // slow start on a busy machine is not taken for a fault.
  void wait_until_drawn(unsigned long window) const { wait_until_drawn(*display_, window); }
  static void wait_until_drawn(const VirtualDisplay& display, unsigned long window) {
    const auto until = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < until) {
      const VirtualDisplay::Grab taken = display.grab_window(window);
      if (std::any_of(taken.pixels.begin(), taken.pixels.end(), [](uint32_t p) { return p; }))
        return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ADD_FAILURE() << "nothing was drawn in the window within 20 s";
  }
  void press_key(unsigned long window, const std::string& key) const {
    display_->on_display("xdotool windowfocus --sync " + std::to_string(window) + " key " + key);
  }

  static VirtualDisplay* display_;
  test_support::TempFolder folder_;
};

VirtualDisplay* WindowRun::display_ = nullptr;

// The headless recorder's pictures of frames 1 to `last` of the fixture show, answered N.
std::vector<platform::Picture> headless_pictures(const test_support::TempFolder& folder,
                                                 uint32_t last) {
  std::vector<std::string> headless = {
      "--headless", "--data", "show", "--type", "n", "--esc-after", std::to_string(last)};
  for (uint32_t f = 1; f <= last; ++f) {
    headless.push_back("--screenshot");
    headless.push_back(std::to_string(f) + ":" + folder / (std::to_string(f) + "f.png"));
  }
  std::vector<platform::Picture> pictures;
  if (test_support::run_player(headless, folder.path()).status != 0) return pictures;
  for (uint32_t f = 1; f <= last; ++f) {
    platform::Picture shot;
    std::string error;
    if (!files::read_png(folder / (std::to_string(f) + "f.png"), shot, error)) return {};
    pictures.push_back(std::move(shot));
  }
  return pictures;
}

// Whether the grab's picture area is, pixel for pixel, `picture` scaled by the software path's
// rule: exactly, or with each channel at most `tolerance` away.
bool scaled_exactly(const platform::Picture& grab, const platform::Picture& picture,
                    int tolerance = 0) {
  std::vector<uint32_t> drawn(grab.pixels.size());
  host::SoftwareScaler scaler;
  scaler.draw(picture, true, false, {drawn.data(), grab.width, grab.height, grab.width});
  const host::PixelRect area = host::window_layout(grab.width, grab.height, true).picture;
  auto close = [tolerance](uint32_t a, uint32_t b) {
    for (int shift : {0, 8, 16})
      if (std::abs(static_cast<int>(a >> shift & 0xFF) - static_cast<int>(b >> shift & 0xFF)) >
          tolerance)
        return false;
    return true;
  };
  for (int y = area.y; y < area.y + area.h; ++y) {
    const size_t at = static_cast<size_t>(y) * grab.width + area.x;
    if (!std::equal(drawn.begin() + at, drawn.begin() + at + area.w, grab.pixels.begin() + at,
                    close))
      return false;
  }
  return true;
}

// Which of `pictures` the grab shows best, and whether some picture is in it exactly.
struct Match {
  double share = 0;
  size_t frame = 0;  // 1-based
  bool exact = false;
};
Match best_match(const platform::Picture& grab, const std::vector<platform::Picture>& pictures) {
  Match best;
  for (size_t i = 0; i < pictures.size(); ++i) {
    const double share = share_shown(grab, pictures[i]);
    if (share > best.share) best = {share, i + 1, false};
    if (!best.exact && scaled_exactly(grab, pictures[i])) best.exact = true;
  }
  return best;
}

// A figure of the --stats line, or -1 when it is not there.
long long stats_figure(const std::string& text, const std::string& name) {
  const size_t at = text.find("\"" + name + "\": ");
  return at == std::string::npos ? -1 : std::stoll(text.substr(at + name.size() + 4));
}

// The DOS screen with the show's question, as the adapter shows it; the cell of its blinking
// cursor, in native pixels.
platform::Picture prompt_picture() {
  platform::Machine machine({platform::AdapterKind::vga, nullptr});
  for (char c : std::string_view("SOUND(Y/N)?"))
    machine.bios().teletype_output(static_cast<uint8_t>(c), 0, 0);
  platform::Picture prompt;
  platform::scan_out(machine.video(), 0, prompt);
  return prompt;
}
constexpr host::PixelRect prompt_cursor_cell{11 * 9 - 9, 0, 3 * 9, 2 * 16};

// The window shows the show's pictures, by either way of drawing: the grab is one of the headless
// recorder's screenshots, scaled to 4:3 (and by the software path exactly as its rule gives); Esc
// from the keyboard then ends the show with status 0.
TEST_F(WindowRun, ShowsTheHeadlessPicturesAndEndsOnEsc) {
  for (const std::string renderer : {"software", "gpu"}) {
    SCOPED_TRACE(renderer);
    auto player = start_player({"--data", "show", "--type", "n", "--scale", "2", "--renderer",
                                renderer, "--trace", "window.jsonl", "--stats"});
    const unsigned long window = display_->find_window("retrace", 10, player->pid());
    ASSERT_NE(window, 0u) << player_stderr();
    wait_until_drawn(window);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const platform::Picture picture = grab(window);
    ASSERT_EQ(picture.width, host::window_size(2, true).w);
    ASSERT_EQ(picture.height, host::window_size(2, true).h);

    press_key(window, "Escape");
    const auto sent = Clock::now();
    EXPECT_EQ(player->wait(10), 0) << player_stderr();
    std::printf("[ report ] %s: Esc to exit: %.1f ms (a frame is %.1f ms)\n", renderer.c_str(),
                std::chrono::duration<double, std::milli>(Clock::now() - sent).count(),
                1000 * vga_refresh_seconds);
    EXPECT_NE(player_stderr().find("\"presenter\": \"" + renderer + "\""), std::string::npos)
        << player_stderr();

    const std::vector<TraceLine> trace = read_trace(folder_ / "window.jsonl");
    ASSERT_FALSE(trace.empty());
    const std::vector<platform::Picture> pictures = headless_pictures(folder_, trace.back().frame);
    ASSERT_EQ(pictures.size(), trace.back().frame);
    const Match match = best_match(picture, pictures);
    std::printf("[ report ] %s: the grab is frame %zu of %zu: %.4f of its pixels match%s\n",
                renderer.c_str(), match.frame, pictures.size(), match.share,
                match.exact ? ", exactly as scaled" : "");
    EXPECT_GT(match.share, 0.99);
    if (renderer == "software") {
      EXPECT_TRUE(match.exact);
    }
  }
}

// On a display that cannot share the player's memory (as one on another machine cannot), the
// software path hands its pictures over through SDL's window surface instead: the same pictures.
TEST_F(WindowRun, WithoutSharedMemoryTheSoftwarePathShowsTheSamePictures) {
  VirtualDisplay remote;
  ASSERT_TRUE(remote.start(true)) << "Xvfb without MIT-SHM did not start";
  auto player = std::make_unique<PlayerProcess>(
      PlayerLaunch{{"--data", "show", "--type", "n", "--scale", "2", "--renderer", "software",
                    "--trace", "window.jsonl"},
                   folder_.path(),
                   folder_ / "stderr.txt",
                   remote.name()});
  const unsigned long window = remote.find_window("retrace", 10, player->pid());
  ASSERT_NE(window, 0u) << player_stderr();
  wait_until_drawn(remote, window);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  // Without shared memory the pixels go over the connection, a large picture in several requests,
  // and a grab between two of them shows parts of two refreshes: a few grabs, one must be exact.
  const std::vector<platform::Picture> grabs = a_few_grabs(remote, window);
  ASSERT_FALSE(grabs.empty());
  EXPECT_EQ(grabs.front().width, host::window_size(2, true).w);
  ASSERT_TRUE(remote.close_window(window));
  EXPECT_EQ(player->wait(10), 0) << player_stderr();

  const std::vector<TraceLine> trace = read_trace(folder_ / "window.jsonl");
  ASSERT_FALSE(trace.empty());
  const std::vector<platform::Picture> pictures = headless_pictures(folder_, trace.back().frame);
  Match best;
  for (const platform::Picture& grabbed : grabs) {
    const Match match = best_match(grabbed, pictures);
    if (match.exact || match.share > best.share) best = match;
    if (match.exact) break;
  }
  EXPECT_TRUE(best.exact) << best.share << " of the pixels match frame " << best.frame;
}

// Whatever the screen's depth, the automatic choice plays, and by the software path where the
// display shares the player's memory: the window then shows the headless pictures as scaled, as
// exactly as the depth can show them. 24 and 30 bits hold every 8-bit channel (30 bits repeat
// its high bits below, and the grab reads the high 8 back): exact. 16 bits keep 5 or 6 of them, and
// the grab widens them back to 8: each channel at most one step of 5 bits (255 / 31 < 8.3) away.
// Without shared memory a 30-bit screen has no surface SDL can draw in: the renderer plays.
TEST_F(WindowRun, EveryScreenDepthPlaysOnTheAutomaticChoice) {
  const struct {
    int depth;
    bool shared_memory;
    const char* presenter;
    int tolerance;
    bool needs_shared_image;  // SDL's own surface has no 30-bit form
  } cases[] = {{24, true, "software", 0, false},
               {30, true, "software", 0, true},
               {16, true, "software", 8, false},
               {16, false, "software", 8, false},
               {30, false, "gpu", -1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.depth) + " bits" + (c.shared_memory ? "" : ", no shared memory"));
    if (c.needs_shared_image && !RETRACE_X11) continue;
    VirtualDisplay screen;
    ASSERT_TRUE(screen.start(!c.shared_memory, c.depth)) << "Xvfb did not start";
    auto player = std::make_unique<PlayerProcess>(PlayerLaunch{
        {"--data", "show", "--type", "n", "--scale", "1", "--trace", "window.jsonl", "--stats"},
        folder_.path(),
        folder_ / "stderr.txt",
        screen.name()});
    const unsigned long window = screen.find_window("retrace", 10, player->pid());
    ASSERT_NE(window, 0u) << player_stderr();
    wait_until_drawn(screen, window);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    // A grab may fall between two refreshes' rows: a few, one of them as the depth allows.
    const std::vector<platform::Picture> grabs = a_few_grabs(screen, window);
    ASSERT_FALSE(grabs.empty());
    ASSERT_TRUE(screen.close_window(window));
    ASSERT_EQ(player->wait(10), 0) << player_stderr();
    EXPECT_NE(player_stderr().find(std::string("\"presenter\": \"") + c.presenter + "\""),
              std::string::npos)
        << player_stderr();

    const std::vector<TraceLine> trace = read_trace(folder_ / "window.jsonl");
    ASSERT_FALSE(trace.empty());
    const std::vector<platform::Picture> pictures = headless_pictures(folder_, trace.back().frame);
    ASSERT_EQ(pictures.size(), trace.back().frame);
    double best_share = 0;
    bool as_scaled = false;
    for (const platform::Picture& grabbed : grabs) {
      best_share = std::max(best_share, best_match(grabbed, pictures).share);
      for (const platform::Picture& picture : pictures)
        as_scaled =
            as_scaled || (c.tolerance >= 0 && scaled_exactly(grabbed, picture, c.tolerance));
    }
    std::printf("[ report ] %d bits: %.4f of the pixels match%s\n", c.depth, best_share,
                as_scaled ? ", as scaled" : "");
    // Sampled at pixel centres, a picture blended down (400 rows to 480) matches less than fully.
    EXPECT_GT(best_share, 0.95);
    if (c.tolerance >= 0) {
      EXPECT_TRUE(as_scaled);
    }
  }
}

// The prompt is the DOS screen it is (away from its blinking cursor), it is drawn again only when
// the cursor blinks, and closing the window there ends the player at once with status 0.
TEST_F(WindowRun, ShowsThePromptAndClosingEndsIt) {
  for (const std::string renderer : {"software", "gpu"}) {
    SCOPED_TRACE(renderer);
    auto player =
        start_player({"--data", "show", "--scale", "2", "--renderer", renderer, "--stats"});
    const unsigned long window = display_->find_window("retrace", 10, player->pid());
    ASSERT_NE(window, 0u) << player_stderr();
    wait_until_drawn(window);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    const platform::Picture grabbed = grab(window);

    const platform::Picture prompt = prompt_picture();
    ASSERT_EQ(prompt.width, 720);
    ASSERT_EQ(prompt.height, 400);
    EXPECT_GT(share_shown(grabbed, prompt, prompt_cursor_cell), 0.999);

    ASSERT_TRUE(display_->close_window(window));
    const auto sent = Clock::now();
    EXPECT_EQ(player->wait(10), 0) << player_stderr();
    std::printf("[ report ] %s: close to exit at the prompt: %.1f ms\n", renderer.c_str(),
                std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
    // The cursor changes every eighth refresh or so; the refreshes between are not drawn.
    const long long presented = stats_figure(player_stderr(), "presented");
    const long long drawn = stats_figure(player_stderr(), "drawn");
    std::printf("[ report ] %s: at the prompt %lld pictures presented, %lld drawn\n",
                renderer.c_str(), presented, drawn);
    EXPECT_GT(presented, 30) << player_stderr();
    EXPECT_GT(drawn, 0);
    EXPECT_LT(drawn * 3, presented);
  }
}

// The window made another size (as a user drags its corner, or full screen on a wide display)
// shows the picture in the layout of its new size; F12 saves the picture on show at its native
// size.
TEST_F(WindowRun, AResizedWindowShowsThePictureInItsNewLayoutAndF12SavesIt) {
  auto player = start_player(
      {"--data", "show", "--type", "n", "--scale", "1", "--trace", "window.jsonl", "--stats"});
  const unsigned long window = display_->find_window("retrace", 10, player->pid());
  ASSERT_NE(window, 0u) << player_stderr();
  wait_until_drawn(window);
  std::vector<platform::Picture> grabs;
  // Sizes that keep the window on the screen from where it opened, so that it can be read: 4:3,
  // and 16:9 as full screen on a wide display lays it out.
  for (const auto& [width, height] : {std::pair{800, 600}, std::pair{960, 540}}) {
    display_->on_display("xdotool windowsize " + std::to_string(window) + " " +
                         std::to_string(width) + " " + std::to_string(height));
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    // Several: a grab may fall between the rows of one refresh and the rest.
    for (int i = 0; i < 3; ++i) {
      grabs.push_back(grab(window));
      EXPECT_EQ(grabs.back().width, width);
      EXPECT_EQ(grabs.back().height, height);
    }
  }
  press_key(window, "F12");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  press_key(window, "Escape");
  EXPECT_EQ(player->wait(10), 0) << player_stderr();

  const std::vector<TraceLine> trace = read_trace(folder_ / "window.jsonl");
  ASSERT_FALSE(trace.empty());
  const std::vector<platform::Picture> pictures = headless_pictures(folder_, trace.back().frame);
  ASSERT_EQ(pictures.size(), trace.back().frame);
  for (size_t size = 0; size < grabs.size(); size += 3) {
    SCOPED_TRACE(std::to_string(grabs[size].width) + "x" + std::to_string(grabs[size].height));
    Match best;
    for (size_t i = size; i < size + 3; ++i) {
      const Match match = best_match(grabs[i], pictures);
      if (match.exact || match.share > best.share) best = match;
      if (match.exact) break;
    }
    std::printf("[ report ] %dx%d: %.4f of the pixels match frame %zu%s\n", grabs[size].width,
                grabs[size].height, best.share, best.frame,
                best.exact ? ", exactly as scaled" : "");
    // Sampled at pixel centres, a picture blended on both axes matches less than fully.
    EXPECT_GT(best.share, 0.95);
    EXPECT_TRUE(best.exact);
  }

  const std::string said = player_stderr();
  const size_t at = said.find("screenshot saved to ");
  ASSERT_NE(at, std::string::npos) << said;
  const std::string path = said.substr(at + 20, said.find('\n', at) - at - 20);
  platform::Picture saved;
  std::string error;
  ASSERT_TRUE(files::read_png(path, saved, error)) << error;
  EXPECT_TRUE(std::any_of(pictures.begin(), pictures.end(), [&](const platform::Picture& p) {
    return p.width == saved.width && p.height == saved.height && p.pixels == saved.pixels;
  }));
}

// A window made far smaller than its minimum size (a tool, or a window manager that ignores the
// minimum): the player draws what fits, at every size, by either way of drawing and with or
// without the lamp, plays on, and Esc still ends it with status 0.
TEST_F(WindowRun, SurvivesEveryWindowSize) {
  const struct {
    const char* name;
    std::vector<std::string> arguments;
  } cases[] = {
      {"software", {"--renderer", "software"}},
      {"software, no lamp", {"--renderer", "software", "--no-drive-lamp"}},
      {"gpu", {"--renderer", "gpu"}},
  };
  constexpr std::pair<int, int> sizes[] = {{2, 2},   {641, 1}, {1279, 2}, {320, 2}, {1, 200},
                                           {3, 401}, {1, 1},   {40, 30},  {700, 6}, {640, 496}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> arguments = {"--data", "show", "--type", "n", "--scale", "1"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    auto player = start_player(arguments);
    const unsigned long window = display_->find_window("retrace", 10, player->pid());
    ASSERT_NE(window, 0u) << player_stderr();
    wait_until_drawn(window);
    // At the screen's corner, so that even the widest size is on the screen and can be read.
    display_->on_display("xdotool windowmove " + std::to_string(window) + " 0 0");
    for (const auto& [width, height] : sizes) {
      SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
      display_->on_display("xdotool windowsize " + std::to_string(window) + " " +
                           std::to_string(width) + " " + std::to_string(height));
      // Long enough for a dozen refreshes to be drawn at that size.
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
      const platform::Picture picture = grab(window);
      EXPECT_EQ(picture.width, width);
      EXPECT_EQ(picture.height, height);
      ASSERT_EQ(player->wait(0), std::nullopt) << "the player ended: " << player_stderr();
    }
    press_key(window, "Escape");
    EXPECT_EQ(player->wait(10), 0) << player_stderr();
    EXPECT_EQ(player_stderr().find("error"), std::string::npos) << player_stderr();
  }
}

// A window taken off the screen draws nothing, and is drawn again when it comes back.
TEST_F(WindowRun, AHiddenWindowDrawsNothing) {
  auto player = start_player({"--data", "show", "--type", "n", "--scale", "1", "--stats"});
  const unsigned long window = display_->find_window("retrace", 10, player->pid());
  ASSERT_NE(window, 0u) << player_stderr();
  wait_until_drawn(window);
  const std::string id = std::to_string(window);
  display_->on_display("xdotool windowunmap --sync " + id);
  std::this_thread::sleep_for(std::chrono::milliseconds(2000));
  display_->on_display("xdotool windowmap --sync " + id);
  wait_until_drawn(window);
  press_key(window, "Escape");
  EXPECT_EQ(player->wait(10), 0) << player_stderr();
  const long long presented = stats_figure(player_stderr(), "presented");
  const long long drawn = stats_figure(player_stderr(), "drawn");
  std::printf("[ report ] %lld pictures presented, %lld drawn\n", presented, drawn);
  // Two seconds hidden: about 140 refreshes not drawn.
  EXPECT_GT(presented - drawn, 100) << player_stderr();
}

// The window never opens larger than the display: --scale 3 on the 1280x1024 screen plays at 2,
// and says so. Full screen covers the whole screen even with no window manager to ask (as on this
// bare X server), and F11 again gives the window back its size.
TEST_F(WindowRun, FitsTheDisplayAndFullScreenCoversIt) {
  auto player = start_player({"--data", "show", "--scale", "3"});
  const unsigned long window = display_->find_window("retrace", 10, player->pid());
  ASSERT_NE(window, 0u) << player_stderr();
  wait_until_drawn(window);
  const auto size_becomes = [&](int width, int height) {
    const auto until = Clock::now() + std::chrono::seconds(10);
    VirtualDisplay::Grab taken;
    while (Clock::now() < until) {
      taken = display_->grab_window(window);
      if (taken.width == width && taken.height == height) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "the window is " << taken.width << "x" << taken.height << ", not " << width
                  << "x" << height;
    return false;
  };
  // Scale 2: the 1280x960 picture and the lamp's strip below it.
  EXPECT_TRUE(size_becomes(1280, 992));
  EXPECT_NE(player_stderr().find("retrace: --scale 3 makes a 1920x1488 window, more than the "
                                 "1280x1024 the display has room for: playing at --scale 2"),
            std::string::npos)
      << player_stderr();
  const std::string f11 = "xdotool windowfocus --sync " + std::to_string(window) + " key F11";
  display_->on_display(f11);
  EXPECT_TRUE(size_becomes(1280, 1024));
  // Letter-boxed, the lamp in the border below.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_GT(share_shown(grab(window), prompt_picture(), prompt_cursor_cell), 0.999);
  display_->on_display(f11);
  EXPECT_TRUE(size_becomes(1280, 992));
  ASSERT_TRUE(display_->close_window(window));
  EXPECT_EQ(player->wait(10), 0) << player_stderr();
}

// Closing the window in the show ends it with status 0 and a finished trace.
TEST_F(WindowRun, ClosingInTheShowFinishesTheOutputs) {
  auto player = start_player({"--data", "show", "--type", "n", "--trace", "window.jsonl"});
  const unsigned long window = display_->find_window("retrace", 10, player->pid());
  ASSERT_NE(window, 0u) << player_stderr();
  wait_until_drawn(window);
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  ASSERT_TRUE(display_->close_window(window));
  const auto sent = Clock::now();
  EXPECT_EQ(player->wait(10), 0) << player_stderr();
  std::printf("[ report ] close to exit in the show: %.1f ms\n",
              std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
  const std::vector<TraceLine> trace = read_trace(folder_ / "window.jsonl");
  ASSERT_FALSE(trace.empty());
  for (size_t i = 0; i < trace.size(); ++i) {
    EXPECT_EQ(trace[i].frame, i + 1);
    EXPECT_TRUE(trace[i].wall_us) << "frame " << trace[i].frame;
  }
}

// --esc-after works in the window as it does headless: the show ends in that frame.
TEST_F(WindowRun, EscAfterEndsInThatFrame) {
  auto player = start_player(
      {"--data", "show", "--type", "n", "--esc-after", "40", "--trace", "window.jsonl", "--stats"});
  EXPECT_EQ(player->wait(30), 0) << player_stderr();
  const std::vector<TraceLine> trace = read_trace(folder_ / "window.jsonl");
  ASSERT_EQ(trace.size(), 40u);
  EXPECT_EQ(trace.back().frame, 40u);
  for (size_t i = 1; i < trace.size(); ++i) {
    ASSERT_TRUE(trace[i].wall_us && trace[i - 1].wall_us);
    EXPECT_GT(*trace[i].wall_us, *trace[i - 1].wall_us);
  }
  EXPECT_NE(player_stderr().find("\"frames\": 40,"), std::string::npos) << player_stderr();
}

// Twenty seconds of the show: the wall clock of each frame against its virtual time. The figures
// are reported, not asserted on. The window is one unit large, so that the X server's software
// rendering weighs on the pacing as little as it can.
TEST_F(WindowRun, PacingOverTwentySeconds) {
  const ScopedEnvironment environment{{"SDL_AUDIODRIVER", "dummy"}};
  auto player = start_player(
      {"--data", "show", "--type", "n", "--scale", "1", "--trace", "window.jsonl", "--stats"});
  const unsigned long window = display_->find_window("retrace", 10, player->pid());
  ASSERT_NE(window, 0u) << player_stderr();
  const double cpu_before = player->cpu_seconds();
  const auto measured_from = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(20));
  const double cpu = player->cpu_seconds() - cpu_before;
  const double wall = std::chrono::duration<double>(Clock::now() - measured_from).count();
  press_key(window, "Escape");
  ASSERT_EQ(player->wait(10), 0) << player_stderr();

  const std::vector<TraceLine> trace = read_trace(folder_ / "window.jsonl");
  ASSERT_GT(trace.size(), 100u);
  // From the second frame on: the first follows the answer to the prompt.
  const TraceLine& first = trace[1];
  const TraceLine& last = trace.back();
  ASSERT_TRUE(first.wall_us && last.wall_us);
  const double virtual_span = (last.frame - first.frame) * vga_refresh_seconds;
  const double wall_span = static_cast<double>(*last.wall_us - *first.wall_us) / 1e6;
  std::map<int, int> histogram;  // by 0.5 ms
  double low = 1e9, high = 0, sum = 0, squares = 0;
  for (size_t i = 2; i < trace.size(); ++i) {
    ASSERT_EQ(trace[i].frame, trace[i - 1].frame + 1);
    const double ms = static_cast<double>(*trace[i].wall_us - *trace[i - 1].wall_us) / 1000;
    ++histogram[static_cast<int>(std::floor(ms * 2))];
    low = std::min(low, ms);
    high = std::max(high, ms);
    sum += ms;
    squares += ms * ms;
  }
  const double n = static_cast<double>(trace.size() - 2);
  const double mean = sum / n;
  std::printf("[ report ] %zu frames over %.3f s: drift %+.3f ms (wall - virtual)\n",
              trace.size() - 1, wall_span, (wall_span - virtual_span) * 1000);
  // The same without the luck of the two end frames: how late frames were, the median of the
  // last second against the median of the first.
  auto median_lateness = [&](size_t from, size_t count) {
    std::vector<double> late;
    for (size_t i = from; i < from + count; ++i)
      late.push_back(static_cast<double>(*trace[i].wall_us - *first.wall_us) / 1000 -
                     (trace[i].frame - first.frame) * vga_refresh_seconds * 1000);
    std::nth_element(late.begin(), late.begin() + late.size() / 2, late.end());
    return late[late.size() / 2];
  };
  const size_t second = static_cast<size_t>(1 / vga_refresh_seconds);
  std::printf("[ report ] drift of the median lateness, first second to last: %+.3f ms\n",
              median_lateness(trace.size() - second, second) - median_lateness(1, second));
  std::printf("[ report ] interval mean %.4f ms (ideal %.4f), sd %.4f ms, min %.3f, max %.3f\n",
              mean, 1000 * vga_refresh_seconds, std::sqrt(std::max(0.0, squares / n - mean * mean)),
              low, high);
  for (const auto& [bucket, count] : histogram)
    std::printf("[ report ]   %5.1f..%5.1f ms: %d\n", bucket / 2.0, bucket / 2.0 + 0.5, count);
  std::printf("[ report ] processor use %.1f%% (%.2f s over %.2f s)\n", 100 * cpu / wall, cpu,
              wall);
  std::printf("[ report ] %s", player_stderr().c_str());
}

// The lamp's look in a grab: the centre of its place shows the lit core, the dark lamp, or
// something else.
enum class LampSeen { lit, dark, other };

bool near_colour(uint32_t pixel, host::LampColour colour, int tolerance) {
  return std::abs(static_cast<int>(pixel >> 16 & 0xFF) - colour.r) <= tolerance &&
         std::abs(static_cast<int>(pixel >> 8 & 0xFF) - colour.g) <= tolerance &&
         std::abs(static_cast<int>(pixel & 0xFF) - colour.b) <= tolerance;
}

constexpr int lamp_tolerance = 16;

LampSeen lamp_seen(const platform::Picture& grab) {
  const host::PixelRect lamp = host::window_layout(grab.width, grab.height, true).lamp;
  const uint32_t centre =
      grab.pixels[static_cast<size_t>(lamp.y + lamp.h / 2) * grab.width + lamp.x + lamp.w / 2];
  if (near_colour(centre, host::lamp_core, lamp_tolerance)) return LampSeen::lit;
  if (near_colour(centre, host::lamp_off, lamp_tolerance)) return LampSeen::dark;
  return LampSeen::other;
}

size_t lit_lamp_pixels(const platform::Picture& grab) {
  return static_cast<size_t>(std::count_if(grab.pixels.begin(), grab.pixels.end(), [](uint32_t p) {
    return near_colour(p, host::lamp_core, lamp_tolerance);
  }));
}

// Samples long enough to fill the player's buffer, so that the pattern plays all the time.
constexpr size_t long_sample_bytes = 160000;

// Loud for 40 ms of every 240 (the motor on while a sample is above 200), so that the lamp is
// seen both lit and dark.
// Or loud all the time: the lamp always lit.
FixtureShow lamp_show(bool flashing) {
  FixtureShow show = FixtureShow::looping();
  show.sample.resize(long_sample_bytes);
  for (size_t i = 0; i < show.sample.size(); ++i)
    show.sample[i] = !flashing || i % 4000 < 660 ? 255 : 128;
  return show;
}

// A tone that never rests, so that the sound is never silence for long.
FixtureShow tone_show() {
  FixtureShow show = FixtureShow::looping();
  show.sample.resize(long_sample_bytes);
  for (size_t i = 0; i < show.sample.size(); ++i)
    show.sample[i] = static_cast<uint8_t>(128 + 60 * std::sin(static_cast<double>(i) * 0.07));
  return show;
}

// The drive lamp in the border: it follows the motor (lit, then dark again, with a sample that is
// loud in stretches), stays dark when no sound plays, and is not there at all with
// --no-drive-lamp, where the picture has the whole window.
TEST_F(WindowRun, DriveLampFollowsTheMotorInTheBorder) {
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    bool flashing;
    bool lamp_shown;
    bool expect_lit;
    bool expect_dark;
  } cases[] = {
      {"loud stretches", {"--type", "y"}, true, true, true, true},
      {"loud stretches, drawn by the renderer",
       {"--type", "y", "--renderer", "gpu"},
       true,
       true,
       true,
       true},
      {"no sound", {"--type", "n"}, true, true, false, true},
      {"--no-drive-lamp, always loud",
       {"--type", "y", "--no-drive-lamp"},
       false,
       false,
       false,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    lamp_show(c.flashing).write_to(folder_ / "show");
    std::vector<std::string> arguments = {"--data", "show", "--scale", "1"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    auto player = start_player(arguments);
    const unsigned long window = display_->find_window("retrace", 10, player->pid());
    ASSERT_NE(window, 0u) << player_stderr();
    wait_until_drawn(window);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    int lit = 0, dark = 0, other = 0;
    // Lit for at least 100 ms of each 240 ms cycle (40 ms loud and the lamp's hold): grabs spread
    // over forty cycles see it lit and dark, however long each grab takes on a busy machine.
    const auto until = Clock::now() + 40 * std::chrono::milliseconds(240);
    for (int attempt = 0; Clock::now() < until; ++attempt) {
      const platform::Picture picture = grab(window);
      ASSERT_EQ(picture.width, host::window_size(1, c.lamp_shown).w);
      ASSERT_EQ(picture.height, host::window_size(1, c.lamp_shown).h);
      if (!c.lamp_shown) {
        EXPECT_EQ(lit_lamp_pixels(picture), 0u);
        if (attempt == 4) break;
        continue;
      }
      switch (lamp_seen(picture)) {
        case LampSeen::lit:
          ++lit;
          break;
        case LampSeen::dark:
          ++dark;
          break;
        case LampSeen::other:
          ++other;
          break;
      }
      if (c.expect_lit ? lit >= 2 && dark >= 2 : attempt == 4) break;
      // A grab takes a few milliseconds: spread them over several of the sample's 240 ms cycles.
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    std::printf("[ report ] %s: lamp lit in %d grabs, dark in %d\n", c.name, lit, dark);
    EXPECT_EQ(lit > 0, c.expect_lit);
    EXPECT_EQ(dark > 0, c.expect_dark);
    EXPECT_EQ(other, 0);
    ASSERT_TRUE(display_->close_window(window));
    EXPECT_EQ(player->wait(10), 0) << player_stderr();
  }
}

// The window records the pictures it shows: frame for frame what the headless recorder makes of
// the same frames, with the same sound.
TEST_F(WindowRun, RecordsWhatTheHeadlessRecorderRecords) {
  const ScopedEnvironment environment{{"SDL_AUDIODRIVER", "dummy"}};
  auto player = start_player({"--data", "show", "--type", "y", "--scale", "1", "--esc-after", "150",
                              "--record", "window.mkv"});
  ASSERT_EQ(player->wait(60), 0) << player_stderr();
  const test_support::CommandRun recorder =
      run_player({"--headless", "--data", "show", "--type", "y", "--esc-after", "150", "--record",
                  "headless.mkv"},
                 folder_.path());
  ASSERT_EQ(recorder.status, 0) << recorder.err;
  const test_support::MediaSummary window = test_support::probe_media(folder_ / "window.mkv");
  const test_support::MediaSummary headless = test_support::probe_media(folder_ / "headless.mkv");
  ASSERT_TRUE(window.opened) << window.error;
  ASSERT_TRUE(headless.opened) << headless.error;
  EXPECT_GT(headless.video_frames, 100);
  EXPECT_EQ(window.frame_checksums, headless.frame_checksums);
  EXPECT_EQ(window.audio_samples, headless.audio_samples);
}

size_t wav_samples_claimed(const fs::path& wav) {
  std::ifstream in(wav, std::ios::binary);
  std::array<uint8_t, 44> header{};
  in.read(reinterpret_cast<char*>(header.data()), header.size());
  return (header[40] | header[41] << 8 | header[42] << 16 | static_cast<size_t>(header[43]) << 24) /
         2;
}

// Closing the window or a signal while the show is recorded: the player ends with 0 or 128+n,
// and the video and the sound are finished files that a player can read to the end.
TEST_F(WindowRun, ClosingOrASignalWhileRecordingFinishesTheFiles) {
  const struct {
    const char* name;
    int signal;  // 0: the window is closed
    int status;
  } cases[] = {{"closed", 0, 0}, {"SIGTERM", SIGTERM, 128 + SIGTERM}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* name : {"show.mkv", "show.wav"}) fs::remove(folder_ / name);
    auto player = start_player({"--data", "show", "--type", "y", "--scale", "1", "--record",
                                "show.mkv", "--record-audio", "show.wav"});
    const unsigned long window = display_->find_window("retrace", 10, player->pid());
    ASSERT_NE(window, 0u) << player_stderr();
    wait_until_drawn(window);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    if (c.signal) {
      ::kill(player->pid(), c.signal);
    } else {
      ASSERT_TRUE(display_->close_window(window));
    }
    EXPECT_EQ(player->wait(20), c.status) << player_stderr();
    const test_support::MediaSummary media = test_support::probe_media(folder_ / "show.mkv");
    ASSERT_TRUE(media.opened) << media.error;
    // How many frames were made in that time depends on how busy the machine is.
    EXPECT_GT(media.video_frames, 0);
    EXPECT_EQ(media.width, 640);
    const fs::path wav = folder_ / "show.wav";
    ASSERT_TRUE(fs::exists(wav));
    const size_t samples = (fs::file_size(wav) - 44) / 2;
    EXPECT_EQ(wav_samples_claimed(wav), samples);
    EXPECT_EQ(media.audio_samples, static_cast<int64_t>(samples));
    for (const auto& entry : fs::directory_iterator(folder_.fs_path()))
      EXPECT_EQ(entry.path().string().find(".part-"), std::string::npos) << entry.path();
  }
}

// Stopped at the prompt, before the show's first picture, by a signal or by closing the window:
// the run has nothing to put in its outputs' place, so the files of an earlier run stay byte for
// byte and no temporary is left; one line names what was not written.
TEST_F(WindowRun, StoppedAtThePromptLeavesTheOldOutputs) {
  const struct {
    const char* name;
    int signal;  // 0: the window is closed
    int status;
    const char* video;
    const char* how;
  } cases[] = {{"SIGTERM", SIGTERM, 128 + SIGTERM, "show.mkv", "stopped"},
               {"closed", 0, 0, "show.mp4", "the run ended"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> names = {c.video, "show.wav", "show.jsonl", "show.log"};
    const std::vector<std::string> outputs = {"--record", names[0], "--record-audio", names[1],
                                              "--trace",  names[2], "--trace-ports",  names[3]};
    std::vector<std::string> earlier = {"--headless", "--data",      "show", "--type",
                                        "n",          "--esc-after", "10"};
    earlier.insert(earlier.end(), outputs.begin(), outputs.end());
    const test_support::CommandRun made = test_support::run_player(earlier, folder_.path());
    if (made.status == 3 && std::string(c.video).ends_with(".mp4"))
      continue;  // this FFmpeg cannot write H.264 and AAC
    ASSERT_EQ(made.status, 0) << made.err;
    std::map<std::string, std::vector<uint8_t>> old_bytes;
    for (const std::string& name : names) old_bytes[name] = read_bytes(folder_ / name);

    std::vector<std::string> arguments = {"--data", "show", "--scale", "1"};
    arguments.insert(arguments.end(), outputs.begin(), outputs.end());
    auto player = start_player(arguments);
    const unsigned long window = display_->find_window("retrace", 10, player->pid());
    ASSERT_NE(window, 0u) << player_stderr();
    wait_until_drawn(window);
    // The prompt waits for a key that never comes; its pictures and silence go on meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    if (c.signal) {
      ::kill(player->pid(), c.signal);
    } else {
      ASSERT_TRUE(display_->close_window(window));
    }
    EXPECT_EQ(player->wait(20), c.status) << player_stderr();
    EXPECT_NE(
        player_stderr().find("retrace: note: " + std::string(c.how) +
                             " before the show's first picture; " + names[0] + ", " + names[1] +
                             ", " + names[2] + " and " + names[3] + " were not written\n"),
        std::string::npos)
        << player_stderr();
    for (const std::string& name : names)
      EXPECT_TRUE(read_bytes(folder_ / name) == old_bytes[name]) << name << " changed";
    for (const auto& entry : fs::directory_iterator(folder_.fs_path()))
      EXPECT_EQ(entry.path().string().find(".part-"), std::string::npos) << entry.path();
  }
}

// The display lost while the show is recorded (its server killed, or the player's connection cut
// by a tool): status 3, one line that names the display, and every output finished as for a
// signal: the recordings read to the end, the trace whole up to its last frame, no temporaries.
TEST_F(WindowRun, ALostDisplayEndsTheRunWithItsOutputsFinished) {
  if (!RETRACE_X11) GTEST_SKIP() << "built without X11: a lost display is left to SDL";
  const struct {
    const char* name;
    const char* renderer;
    bool kill_server;  // else the tool cuts the player's connection
  } cases[] = {{"server killed, software", "software", true},
               {"server killed, gpu", "gpu", true},
               {"connection cut", "software", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* name : {"x.mkv", "a.wav", "t.jsonl"}) fs::remove(folder_ / name);
    VirtualDisplay screen;
    ASSERT_TRUE(screen.start()) << "Xvfb did not start";
    auto player = std::make_unique<PlayerProcess>(
        PlayerLaunch{{"--data", "show", "--type", "y", "--scale", "1", "--renderer", c.renderer,
                      "--record", "x.mkv", "--record-audio", "a.wav", "--trace", "t.jsonl"},
                     folder_.path(),
                     folder_ / "stderr.txt",
                     screen.name()});
    const unsigned long window = screen.find_window("retrace", 10, player->pid());
    ASSERT_NE(window, 0u) << player_stderr();
    wait_until_drawn(screen, window);
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    if (c.kill_server) {
      screen.stop(SIGKILL);
    } else {
      screen.on_display("xdotool windowkill " + std::to_string(window));
    }
    EXPECT_EQ(player->wait(20), 3) << player_stderr();
    std::vector<std::string> errors;
    std::istringstream said(player_stderr());
    for (std::string line; std::getline(said, line);)
      if (line.rfind("retrace: error: ", 0) == 0) errors.push_back(line);
    EXPECT_EQ(errors, std::vector<std::string>{"retrace: error: lost the display " + screen.name() +
                                               " (the X server closed the connection)"})
        << player_stderr();

    const test_support::MediaSummary media = test_support::probe_media(folder_ / "x.mkv");
    ASSERT_TRUE(media.opened) << media.error;
    EXPECT_GT(media.video_frames, 0);
    const fs::path wav = folder_ / "a.wav";
    ASSERT_TRUE(fs::exists(wav));
    const size_t samples = (fs::file_size(wav) - 44) / 2;
    EXPECT_EQ(wav_samples_claimed(wav), samples);
    EXPECT_EQ(media.audio_samples, static_cast<int64_t>(samples));
    const std::vector<TraceLine> trace = read_trace(folder_ / "t.jsonl");
    ASSERT_FALSE(trace.empty());
    for (size_t i = 0; i < trace.size(); ++i) EXPECT_EQ(trace[i].frame, i + 1);
    // The trace has the frame in which the loss was seen, which the recording no longer takes.
    EXPECT_GE(static_cast<int64_t>(trace.size()), media.video_frames);
    EXPECT_LE(static_cast<int64_t>(trace.size()), media.video_frames + 1);
    for (const auto& entry : fs::directory_iterator(folder_.fs_path()))
      EXPECT_EQ(entry.path().string().find(".part-"), std::string::npos) << entry.path();
  }
}

std::vector<int16_t> read_pcm(const fs::path& path, size_t skip_bytes) {
  std::ifstream in(path, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(skip_bytes));
  const std::string bytes{std::istreambuf_iterator<char>(in), {}};
  std::vector<int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

// How the device's sound lines up with the recorded sound: sample for sample, apart from single
// samples the level controller dropped or repeated and silence put in where the device ran dry.
struct Alignment {
  size_t matched = 0;
  size_t dropped = 0;
  size_t repeated = 0;
  size_t silences = 0;  // silent stretches of another length
  bool parted = false;  // a difference none of those explains
  size_t parted_at = 0;
  size_t device_end = 0;  // how far each was lined up
  size_t recorded_end = 0;
};

Alignment align(const std::vector<int16_t>& device, const std::vector<int16_t>& recorded) {
  constexpr size_t probe = 16;
  auto first_sound = [](const std::vector<int16_t>& s) {
    return static_cast<size_t>(std::find_if(s.begin(), s.end(), [](int16_t v) { return v != 0; }) -
                               s.begin());
  };
  // The next `probe` samples agree, or all of them up to where the device falls silent (a single
  // sample may be dropped just before it runs dry).
  auto same = [&](size_t i, size_t j) {
    for (size_t k = 0; k < probe && i + k < device.size() && j + k < recorded.size(); ++k) {
      if (k > 0 && device[i + k] == 0 && recorded[j + k] != 0) break;
      if (device[i + k] != recorded[j + k]) return false;
    }
    return true;
  };
  Alignment a;
  size_t i = first_sound(device), j = first_sound(recorded);
  while (i < device.size() && j < recorded.size()) {
    if (device[i] == recorded[j]) {
      ++i, ++j, ++a.matched;
    } else if (same(i, j + 1)) {
      ++j, ++a.dropped;
    } else if (i > 0 && device[i] == device[i - 1] && same(i + 1, j)) {
      ++i, ++a.repeated;
    } else if (device[i] == 0 || recorded[j] == 0) {
      // Silence of another length: samples dropped or repeated in it, or silence put in where
      // the device ran dry.
      size_t di = i, rj = j;
      while (di < device.size() && device[di] == 0) ++di;
      while (rj < recorded.size() && recorded[rj] == 0) ++rj;
      if (di == device.size() || rj == recorded.size()) break;  // one of them ended
      if (!same(di, rj)) {
        a.parted = true;
        a.parted_at = i;
        break;
      }
      i = di;
      j = rj;
      ++a.silences;
    } else {
      a.parted = true;
      a.parted_at = i;
      break;
    }
  }
  a.device_end = i;
  a.recorded_end = j;
  return a;
}

// SDL's disk audio driver writes what the device plays to a file: it is the recorded sound,
// after the device's leading silence, apart from the level controller's single-sample changes.
TEST_F(WindowRun, TheDevicePlaysTheRecordedSound) {
  tone_show().write_to(folder_ / "show");
  const fs::path device_file = folder_ / "device.raw";
  const ScopedEnvironment environment{{"SDL_AUDIODRIVER", "disk"},
                                      {"SDL_DISKAUDIOFILE", device_file.string()}};
  auto player = start_player({"--data", "show", "--type", "y", "--scale", "1", "--esc-after", "500",
                              "--record-audio", "show.wav", "--stats"});
  ASSERT_EQ(player->wait(60), 0) << player_stderr();
  if (player_stderr().find("no sound: ") != std::string::npos)
    GTEST_SKIP() << "this SDL has no disk audio driver: " << player_stderr();
  const std::vector<int16_t> device = read_pcm(device_file, 0);
  const std::vector<int16_t> recorded = read_pcm(folder_ / "show.wav", 44);
  ASSERT_GT(recorded.size(), 48000u * 6);
  const Alignment a = align(device, recorded);
  std::printf(
      "[ report ] device %zu samples, recorded %zu: %zu matched, %zu dropped, %zu repeated, %zu "
      "silent stretches of another length\n",
      device.size(), recorded.size(), a.matched, a.dropped, a.repeated, a.silences);
  std::printf("[ report ] %s", player_stderr().c_str());
  EXPECT_FALSE(a.parted) << "the sounds part at device sample " << a.parted_at;
  // What the device played lines up to its end (but for silence it ends in).
  EXPECT_TRUE(std::all_of(device.begin() + static_cast<ptrdiff_t>(a.device_end), device.end(),
                          [](int16_t v) { return v == 0; }))
      << "lined up to device sample " << a.device_end << " of " << device.size();
  // The level controller changes at most one sample in twenty (its largest correction rate), on
  // a loaded machine as well: the device then plays late, the queue grows and it corrects more.
  EXPECT_LE(a.dropped + a.repeated, recorded.size() / 20 + 1);
  // The recording's sound the device never played is the tail still queued when it closed: at
  // most the queue's highest level (the latency of its newest sample), and the device's buffer
  // in flight. Under load that level, not a fixed share of the sound, is what grows.
  const long long latency_ms = stats_figure(player_stderr(), "audio_latency_max_ms");
  ASSERT_GE(latency_ms, 0) << player_stderr();
  const size_t tail_limit = static_cast<size_t>(latency_ms + 1) * 48 + 480;
  EXPECT_LE(recorded.size() - a.recorded_end, tail_limit);
  EXPECT_NE(player_stderr().find("\"underruns\": "), std::string::npos);
}

// No display set, or one set that nothing serves: status 3, a line that says which and points to
// --headless.
TEST(WindowWithoutDisplay, SaysWhyAndToUseHeadlessAndEndsWithStatusThree) {
  struct Case {
    std::string display;  // empty: DISPLAY unset
    std::string_view said;
  };
  for (const Case& c : {Case{"", "DISPLAY and WAYLAND_DISPLAY are not set"},
                        Case{":65531", "\":65531\" (DISPLAY) cannot be reached"}}) {
    SCOPED_TRACE(c.display.empty() ? "unset" : c.display);
    const test_support::TempFolder folder;
    const std::string err = folder / "stderr.txt";
    {
      PlayerProcess player({{"--builtin"}, folder.path(), err, c.display});
      EXPECT_EQ(player.wait(30), 3);
    }
    const std::string text = test_support::read_text(err);
    EXPECT_NE(text.find("--headless"), std::string::npos) << text;
    EXPECT_NE(text.find(c.said), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace retrace
