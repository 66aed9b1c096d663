// The window's live preview (--watch) under a private X server: a changed file that passes the
// check starts the show again; a broken one leaves the last good show playing with the check's
// messages in a bar over it, until the file is fixed.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "files/png_io.h"
#include "host/window/message_bar.h"
#include "support/program_run.h"
#include "support/temp_folder.h"
#include "support/virtual_display.h"

namespace retrace::test_support {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

class WindowWatch : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!program_on_path("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_TRUE(program_on_path("xdotool")) << "xdotool is missing: run scripts/install-deps";
    ASSERT_TRUE(display_.start()) << "Xvfb did not start";
    const auto exported = run_command(RETRACE_KIT_PATH, "export-builtin show", folder_.path());
    ASSERT_EQ(exported.status, 0) << exported.err;
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
  }
  void TearDown() override { ::unsetenv("SDL_AUDIODRIVER"); }

  std::string player_stderr() const { return read_text(folder_ / "stderr.txt"); }

  // Waits until the player's standard error holds `text` `times` times.
  bool wait_for_stderr(const std::string& text, size_t times, double seconds) const {
    const auto until = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < until) {
      const std::string err = player_stderr();
      size_t found = 0;
      for (size_t at = err.find(text); at != std::string::npos; at = err.find(text, at + 1))
        ++found;
      if (found >= times) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  // Pixels of the bar's text colour in the window now.
  size_t bar_text_pixels(unsigned long window) const {
    const VirtualDisplay::Grab grab = display_.grab_window(window);
    size_t count = 0;
    for (uint32_t p : grab.pixels) {
      const int r = p >> 16 & 0xFF, g = p >> 8 & 0xFF, b = p & 0xFF;
      count += r > 0xE0 && g > 0xE0 && b > 0x30 && b < 0x90;
    }
    return count;
  }

  void write_file(const std::string& name, const std::string& bytes) const {
    // Written beside and moved into place, as editors and the kit do.
    const fs::path temporary = folder_.fs_path() / "show" / (name + ".new");
    std::ofstream(temporary, std::ios::binary) << bytes;
    fs::rename(temporary, folder_.fs_path() / "show" / name);
  }

  VirtualDisplay display_;
  TempFolder folder_;
};

TEST_F(WindowWatch, ReloadsOnAChangeAndKeepsTheLastGoodShowOnABadOne) {
  PlayerProcess player(PlayerLaunch{{"--data", "show", "--watch", "--type", "n", "--scale", "1"},
                                    folder_.path(),
                                    folder_ / "stderr.txt",
                                    display_.name()});
  const unsigned long window = display_.find_window("retrace", 10);
  ASSERT_NE(window, 0u) << player_stderr();
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  EXPECT_EQ(bar_text_pixels(window), 0u);

  // A new wave text that passes the check: the show starts again, with no prompt to answer.
  std::ofstream(folder_ / "wave.txt") << "A NEW WAVE TEXT FOR THE SHOW, WITH THE PICTURE {reveal} "
                                         "SHOWN EARLY\n";
  const auto encoded =
      run_command(RETRACE_KIT_PATH, "text encode wave.txt show/text2.cod --wave", folder_.path());
  ASSERT_EQ(encoded.status, 0) << encoded.err;
  ASSERT_TRUE(wait_for_stderr("retrace: show changed: the show starts again", 1, 10))
      << player_stderr();

  // A broken scroll text: the last good show plays on, the check's messages over it.
  const std::string good_scroll = read_text(folder_ / "show/text1.cod");
  write_file("text1.cod", "SHORT");
  ASSERT_TRUE(wait_for_stderr("check fails; the last good show plays on", 1, 10))
      << player_stderr();
  EXPECT_NE(player_stderr().find("retrace: text1.cod: error: "), std::string::npos)
      << player_stderr();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_GT(bar_text_pixels(window), 200u) << "no message bar in the window";
  EXPECT_FALSE(player.wait(0)) << "the player ended: " << player_stderr();

  // Fixed again: the show starts again and the bar is gone.
  write_file("text1.cod", good_scroll);
  ASSERT_TRUE(wait_for_stderr("retrace: show changed: the show starts again", 2, 10))
      << player_stderr();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(bar_text_pixels(window), 0u);

  display_.close_window(window);
  EXPECT_EQ(player.wait(10), 0) << player_stderr();
}

// A folder that cannot be played from the start is waited for in the window, with the reason in
// the bar, and plays once it passes: first with files missing, then with one broken.
TEST_F(WindowWatch, WaitsForAShowBrokenFromTheStartAndPlaysItOnceItPasses) {
  const fs::path show = folder_.fs_path() / "show";
  const fs::path kept = folder_.fs_path() / "kept";
  fs::create_directory(kept);
  for (const char* name : {"font32.fnt", "bild.pcm"}) fs::rename(show / name, kept / name);
  const std::string good_scroll = read_text(show / "text1.cod");
  write_file("text1.cod", "SHORT");

  PlayerProcess player(PlayerLaunch{{"--data", "show", "--watch", "--type", "n", "--scale", "1"},
                                    folder_.path(),
                                    folder_ / "stderr.txt",
                                    display_.name()});
  const unsigned long window = display_.find_window("retrace", 10);
  ASSERT_NE(window, 0u) << player_stderr();
  ASSERT_TRUE(wait_for_stderr("retrace: show: waiting for font32.fnt, bild.pcm", 1, 10))
      << player_stderr();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // The window as it waits, kept for whoever looks into a failure.
  const VirtualDisplay::Grab grab = display_.grab_window(window);
  std::string error;
  files::write_png(folder_ / "waiting.png", {grab.width, grab.height, grab.pixels}, error);
  EXPECT_GT(bar_text_pixels(window), 200u) << "no message bar while waiting";
  EXPECT_FALSE(player.wait(0)) << "the player ended: " << player_stderr();

  // The missing files come; the scroll text is still broken, and the bar says so.
  for (const char* name : {"font32.fnt", "bild.pcm"}) fs::rename(kept / name, show / name);
  ASSERT_TRUE(wait_for_stderr("the check fails; the show starts when it passes", 1, 10))
      << player_stderr();
  EXPECT_NE(player_stderr().find("retrace: text1.cod: error: "), std::string::npos)
      << player_stderr();
  EXPECT_GT(bar_text_pixels(window), 200u);

  write_file("text1.cod", good_scroll);
  ASSERT_TRUE(wait_for_stderr("retrace: show changed: the show starts", 1, 10)) << player_stderr();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(bar_text_pixels(window), 0u);
  EXPECT_FALSE(player.wait(0)) << "the player ended: " << player_stderr();

  display_.close_window(window);
  EXPECT_EQ(player.wait(10), 0) << player_stderr();
}

TEST_F(WindowWatch, EscEndsTheWaitForAnEmptyFolder) {
  const fs::path empty = folder_.fs_path() / "empty";
  fs::create_directory(empty);
  PlayerProcess player(PlayerLaunch{{"--data", "empty", "--watch", "--scale", "1"},
                                    folder_.path(),
                                    folder_ / "stderr.txt",
                                    display_.name()});
  const unsigned long window = display_.find_window("retrace", 10);
  ASSERT_NE(window, 0u) << player_stderr();
  ASSERT_TRUE(wait_for_stderr(
      "retrace: empty: waiting for font32.fnt, text1.cod, text2.cod, bild.pcm", 1, 10))
      << player_stderr();
  display_.on_display("xdotool key --window " + std::to_string(window) + " Escape");
  EXPECT_EQ(player.wait(10), 0) << player_stderr();
}

TEST(MessageBar, BreaksLongMessagesAndSaysHowManyMoreThereAre) {
  const std::string long_message =
      "text1.cod: error: the file is only 5 bytes long and holds no end code; the player reads "
      "zero bytes in place of the missing ones";
  const std::vector<std::string> lines = host::message_bar_lines({long_message}, 40, 12);
  ASSERT_GE(lines.size(), 3u);
  for (const std::string& line : lines) EXPECT_LE(line.size(), 40u) << line;
  EXPECT_EQ(lines[0].rfind("text1.cod: error:", 0), 0u);
  EXPECT_EQ(lines[1].rfind("  ", 0), 0u);  // later lines indented under the first
  const std::vector<std::string> many =
      host::message_bar_lines(std::vector<std::string>(20, "one short line"), 40, 5);
  ASSERT_EQ(many.size(), 5u);
  EXPECT_EQ(many.back(), "... and 16 more lines: retrace-kit check DIR");
}

}  // namespace
}  // namespace retrace::test_support
