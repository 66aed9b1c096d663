// The big scroller through the real binaries: a font the kit draws from a TrueType font shows its
// letters where they belong in the headless recorder's screenshot, and a missing scroller file
// ends the player with the data-file status.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "effects/scroller_show.h"
#include "files/output_file.h"
#include "files/png_io.h"
#include "support/program_run.h"
#include "support/temp_folder.h"

namespace retrace {
namespace {

using namespace test_support;

namespace fs = std::filesystem;

// An absolute path handed to the kit as it stands, so the first test needs this font installed
// there.
constexpr const char* dejavu_bold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

// Each test works in a folder of its own, and stderr_ holds the output of the latest run only, so
// a failure message has to be streamed before the next run.
class ScrollerPlayer : public testing::Test {
 protected:
  std::string path(const std::string& name) const { return folder_ / name; }

  // Runs `binary` with `arguments`; returns its exit status and keeps its standard error.
  int run(const char* binary, const std::string& arguments) {
    const CommandRun done = run_command(binary, arguments, folder_.path());
    stderr_ = done.err;
    return done.status;
  }

  // A failed ASSERT leaves only this helper: the test is marked as failed, but its body goes on.
  void write(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::string error;
    ASSERT_TRUE(files::write_whole_file(path(name), bytes, error)) << error;
  }

  // Leaves out font32.fnt and text1.cod, so that each test decides which of the two exist and what
  // they hold.
  void write_show_files_but_the_scroller_s() {
    write("text2.cod", revealing_wave_text());
    write("bild.pcm", builtin_picture());
  }

  test_support::TempFolder folder_;
  std::string stderr_;
};

TEST_F(ScrollerPlayer, KitFontFromDejaVuShowsItsLettersWhereTheyBelong) {
  ASSERT_EQ(
      run(RETRACE_KIT_PATH, std::string("font build ") + dejavu_bold + " " + path("font32.fnt")), 0)
      << stderr_;
  // Byte i is first met in frame 5i - 3, so byte 20 comes in frame 97 and byte 21 not before 102:
  // the picture taken in frame 100 depends on neither the end of the text nor a restart.
  const std::string text =
      "RETRACE! THE BIG LETTERS PASS BY, 0123456789 ABCDEFGHIJKLMNOPQRSTUVWXYZ [?] "
      "AND THEIR REFLECTIONS UNDER THEM.";
  {
    // The block closes the stream, which puts the text on disk before the kit reads it.
    std::ofstream out(path("text1.txt"));
    out << text;
  }
  ASSERT_EQ(
      run(RETRACE_KIT_PATH, "text encode --scroll " + path("text1.txt") + " " + path("text1.cod")),
      0)
      << stderr_;
  write_show_files_but_the_scroller_s();

  // Esc comes one frame later, in 101, so the show is still running when the screenshot is due.
  constexpr uint32_t frame = 100;
  ASSERT_EQ(
      run(RETRACE_PLAYER_PATH, "--headless --data " + folder_.path() + " --type n --esc-after " +
                                   std::to_string(frame + 1) + " --screenshot " +
                                   std::to_string(frame) + ":" + path("shot.png")),
      0)
      << stderr_;

  // The expected band is built from the very bytes the player loaded, so the comparison checks
  // where glyphs stand and not how the kit drew them.
  std::vector<uint8_t> font;
  std::string error;
  ASSERT_TRUE(files::read_whole_file(path("font32.fnt"), font, error)) << error;
  platform::Picture image;
  ASSERT_TRUE(files::read_png(path("shot.png"), image, error)) << error;
  platform::Picture picture{image.width, image.height, image.pixels};
  ASSERT_EQ(picture.height, 400);

  const BandImage band = expected_band(font, codes_of(text), frame);
  std::array<int, 8> pixels_of_value{};
  for (int row = 0; row < 95; ++row) {
    for (int x = 0; x < 640; ++x) {
      ASSERT_EQ(colour_value_at(picture, x, row), band[row][x])
          << "area row " << row << ", x " << x;
      // Counted from the expected band, but only after the pixel has matched, so the totals hold
      // for the screenshot too.
      ++pixels_of_value[band[row][x]];
    }
  }
  // The letters in view are drawn, in more than one colour, and so are their blue reflections.
  int colours = 0;
  for (int value = 1; value < 8; ++value) colours += pixels_of_value[value] > 0;
  EXPECT_GE(colours, 2);
  int reflection_pixels = 0;
  // Sixteen rows, glyph row 30 on row 36 down to glyph row 0 on row 51. Frame 100 lies before the
  // first wrap; after one, an older reflection can reach row 52.
  for (int row = 36; row < 52; ++row)
    for (int x = 0; x < 640; ++x) reflection_pixels += band[row][x] == 1;
  // A blank font would match its own blank band, so the comparison alone would not prove that
  // anything was drawn.
  EXPECT_GT(reflection_pixels, 500);
}

// The recorder's trace, video memory dumps and screenshots over a fixture show, across a wrap
// (frames 161..163), a pause (byte 36 met in frame 177: frames 177..416) and the frames right
// after it, match the model of the scroller's rules.
TEST_F(ScrollerPlayer, RecorderShowsTheBandAsTheRulesPutItAcrossAWrapAndAPause) {
  std::vector<uint8_t> codes;
  // The remainder is taken before 32 is added, so codes stay in 32..91; 13 and 60 share no factor,
  // so the 36 letters all differ.
  for (int n = 0; n < 36; ++n) codes.push_back(static_cast<uint8_t>(32 + n * 13 % 60));
  codes.push_back(1);
  // Bytes 37 to 96 run through all 60 glyphs once, from 91 down to 32.
  for (int n = 0; n < 60; ++n) codes.push_back(static_cast<uint8_t>(91 - n));
  codes.push_back(0);
  const std::vector<uint8_t> font = marked_font();
  const std::vector<uint8_t> text = encode_text(codes);
  write("font32.fnt", font);
  write("text1.cod", text);
  write_show_files_but_the_scroller_s();

  constexpr uint32_t last_frame = 700;
  // Must stay in rising order and end before last_frame: the loop below waits for one entry at a
  // time and never goes back.
  const std::vector<uint32_t> looked_at = {100, 159, 160, 161, 162, 163, 164, 176, 177,
                                           300, 416, 417, 418, 419, 420, 421, 600};
  std::string arguments = "--headless --data " + folder_.path() + " --type n --esc-after " +
                          std::to_string(last_frame) + " --trace " + path("trace.jsonl");
  for (uint32_t frame : looked_at) {
    const std::string n = std::to_string(frame);
    arguments += " --dump-vram " + n + ":" + path("vram" + n) + " --screenshot " + n + ":" +
                 path("shot" + n + ".png");
  }
  ASSERT_EQ(run(RETRACE_PLAYER_PATH, arguments), 0) << stderr_;

  std::string bad;
  const auto trace = test_support::parse_trace(path("trace.jsonl"), bad);
  ASSERT_TRUE(trace) << bad;
  ScrollerModel model(font, text);
  size_t next_look = 0;
  uint32_t pause_frames = 0;
  for (const test_support::TraceLine& line : *trace) {
    const uint32_t frame = line.frame;
    const uint32_t start = line.start_address;
    const uint32_t plane_enable = line.plane_enable;
    const std::string& kind = line.kind;
    // The model carries its state from frame to frame, so it takes a step for each trace line,
    // also for frames not looked at. A line left out or doubled shows in the next check.
    const bool normal = model.run_frame();
    ASSERT_EQ(frame, model.frame());
    ASSERT_EQ(kind, normal ? "normal" : "pause") << "frame " << frame;
    ASSERT_EQ(start, model.held_start_address()) << "frame " << frame;
    pause_frames += !normal;
    // The size is tested first, as next_look points past the list once the last entry is done.
    if (next_look == looked_at.size() || looked_at[next_look] != frame) continue;
    ++next_look;
    SCOPED_TRACE("frame " + std::to_string(frame));
    std::vector<uint8_t> dump;
    std::string error;
    ASSERT_TRUE(files::read_whole_file(path("vram" + std::to_string(frame)), dump, error)) << error;
    ASSERT_EQ(dump.size(), 4u * 65536);
    // The dump holds four planes of 65536 bytes one after another; the comparison takes the first
    // three.
    EXPECT_EQ(compare_scroll_area({&dump[0], &dump[65536], &dump[2 * 65536]}, model), "");
    platform::Picture image;
    ASSERT_TRUE(files::read_png(path("shot" + std::to_string(frame) + ".png"), image, error))
        << error;
    const platform::Picture picture{image.width, image.height, image.pixels};
    // With all planes enabled the colour values can be compared without a mask.
    ASSERT_EQ(plane_enable, 0x0Fu);
    // The screen is compared from the model's shown start address, not from the held one checked
    // against the trace, because a new start reaches the screen later than it is written.
    for (int row = 0; row < 95; ++row)
      for (int x = 0; x < 640; ++x)
        ASSERT_EQ(colour_value_at(picture, x, row),
                  model_colour_value_at(model, model.shown_start_address(), x, row))
            << "area row " << row << ", x " << x;
  }
  // The loop checks only the lines it is given; these totals catch a trace that stops early or
  // skips a chosen frame.
  EXPECT_EQ(model.frame(), last_frame);
  EXPECT_EQ(next_look, looked_at.size());
  EXPECT_EQ(pause_frames, 240u);
}

TEST_F(ScrollerPlayer, MissingScrollTextEndsWithTheDataFileStatus) {
  // The font has to be there, since it is opened before the text and would otherwise be the file
  // named.
  write("font32.fnt", marked_font());
  write_show_files_but_the_scroller_s();
  EXPECT_EQ(
      run(RETRACE_PLAYER_PATH, "--headless --data " + folder_.path() + " --type n --esc-after 50"),
      1);
  // The status does not tell which file was missing, so the message must name it.
  EXPECT_NE(stderr_.find("text1.cod"), std::string::npos) << stderr_;
}

}  // namespace
}  // namespace retrace
