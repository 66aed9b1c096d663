// The big scroller inside the whole show: video memory frame by frame against the model of its
// rules, the screen against where the letters must stand, the pauses, and the failure exit.
#include <gtest/gtest.h>

#include "effects/scroller_show.h"
#include "platform/video/scan_out.h"
#include "support/adapter_kind_print.h"

namespace retrace {
namespace {

using namespace test_support;

using platform::AdapterKind;

// Codes 32 + (n * 7 mod 60): every glyph of the font, in an order that shows a wrong one.
std::vector<uint8_t> letters(size_t count, size_t seed = 0) {
  std::vector<uint8_t> codes;
  for (size_t n = 0; n < count; ++n)
    codes.push_back(static_cast<uint8_t>(32 + (n + seed) * 7 % 60));
  return codes;
}

std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Every code from 2 to 255 (2..31 and 92..255 blank, lower case among them), then the end.
std::vector<uint8_t> every_letter_code() {
  std::vector<uint8_t> codes;
  for (int code = 2; code <= 255; ++code) codes.push_back(static_cast<uint8_t>(code));
  codes.push_back(0);
  return codes;
}

struct ModelCase {
  const char* name;
  FixtureShow files;
  uint32_t frames;  // Esc is down in the last one
};
// The case by its name in the listing of tests.
void PrintTo(const ModelCase& c, std::ostream* os) {
  *os << c.name;
}

FixtureShow with_text(const std::vector<uint8_t>& codes) {
  return scroller_fixture(codes);
}

FixtureShow with_font(std::vector<uint8_t> font, const std::vector<uint8_t>& codes) {
  FixtureShow files = with_text(codes);
  files.font = std::move(font);
  return files;
}

std::vector<uint8_t> cut_font(size_t bytes) {
  std::vector<uint8_t> font = marked_font();
  font.resize(bytes);
  return font;
}

std::vector<uint8_t> overlong_font() {
  std::vector<uint8_t> font = marked_font();
  font.resize(font.size() + 700, 0xFF);
  return font;
}

std::vector<ModelCase> model_cases() {
  const std::vector<uint8_t> end = {0};
  const std::vector<uint8_t> pause = {1};
  return {
      // 150 letters with a pause in the repeating part: wraps, the pause, restarts, for 1900
      // frames.
      {"LettersPauseAndRestart", with_text(letters(110) + pause + letters(39, 3) + end), 1900},
      {"PauseFirst", with_text(pause + letters(90) + end), 800},
      {"TwoPausesInARow", with_text(letters(20) + pause + pause + letters(60) + end), 1200},
      {"RestartLandsOnAPause", with_text(letters(70) + pause + letters(9) + end), 1400},
      {"EveryLetterCode", with_text(every_letter_code()), 1500},
      // Mended: the text runs to the end of its 5356 bytes without an end code.
      {"NoEndCodeWithinTheText", with_text(letters(5356)), 27400},
      // Mended: an end code at byte 70 itself, met from byte 69 and again after each restart.
      {"EndCodeAtByte70", with_text(letters(70) + end + letters(60, 1) + end), 1200},
      // The zero bytes behind a short text decode by their keys; one of them (offset 160) is 0.
      {"ShortTextFile", with_text(letters(100)), 1400},
      {"EmptyTextFile", with_text({}), 1400},
      // Only bank 0 and half of bank 1: the missing rows are empty.
      {"ShortFontFile", with_font(cut_font(7680 + 3000), letters(80) + end), 600},
      {"EmptyFontFile", with_font({}, letters(80) + end), 600},
      {"OverlongFontFile", with_font(overlong_font(), letters(80) + end), 600},
  };
}

class ScrollerAgainstModel : public testing::TestWithParam<ModelCase> {};

// Video memory of the scroll area matches the model in every frame, and so does the kind of frame
// and the display start; a few refreshes are compared on screen as well. Esc ends each run in the
// frame it is pressed in, including the texts without a proper end.
TEST_P(ScrollerAgainstModel, MatchesFrameByFrame) {
  const ModelCase& c = GetParam();
  auto model = std::make_unique<ScrollerModel>(c.files.font, encode_text(c.files.scroll_codes));
  std::string first_fault;
  uint32_t screens_compared = 0;
  const uint32_t screen_every = c.frames > 5000 ? 1009 : 47;
  const auto check = [&](platform::Machine& machine, const Program& program, uint32_t frame) {
    const bool normal = model->run_frame();
    if (!first_fault.empty()) return;
    auto fault = [&](const std::string& what) {
      first_fault = "frame " + std::to_string(frame) + ": " + what;
    };
    if ((program.control.pause_count != 0) == normal) return fault("kind of frame differs");
    if (machine.video().crtc().start_address() != model->held_start_address())
      return fault("start address " + std::to_string(machine.video().crtc().start_address()) +
                   ", expected " + std::to_string(model->held_start_address()));
    if (program.scroller.scroll_text_position > 5356) return fault("text position past the text");
    if (const std::string diff = compare_scroll_area(machine, *model); !diff.empty())
      return fault(diff);
    if (frame % screen_every == 0) {
      ++screens_compared;
      platform::Picture picture;
      platform::scan_out(machine.video(), machine.refresh_number(), picture);
      const int enabled = machine.video().attributes().reg(0x12) & 0x07;
      for (int row = 0; row < 95; ++row)
        for (int x = 0; x < 640; ++x) {
          const int expected =
              model_colour_value_at(*model, model->shown_start_address(), x, row) & enabled;
          if (colour_value_at(picture, x, row) != expected)
            return fault("screen row " + std::to_string(row) + " x " + std::to_string(x));
        }
    }
    if (frame == c.frames) {
      // Nothing beyond what the area shows, and nothing in plane 3, was written.
      const auto& planes = machine.video().memory().planes;
      for (uint32_t offset = scroll_area_start; offset < 65536; ++offset) {
        if (planes[3][offset] != 0) return fault("plane 3 written in the scroll area");
        for (int plane = 0; plane < 3; ++plane)
          if (offset >= scroll_area_shown_end && planes[plane][offset] != 0)
            return fault("written beyond the shown area");
      }
    }
  };
  const ScrollerRun run = run_scroller_show(c.files, c.frames, check);
  EXPECT_EQ(first_fault, "");
  EXPECT_EQ(run.result.status, ExitStatus::done) << run.result.message;
  EXPECT_EQ(run.frames, c.frames);
  EXPECT_GT(screens_compared, 0u);
}

INSTANTIATE_TEST_SUITE_P(Texts, ScrollerAgainstModel, testing::ValuesIn(model_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// --- The screen, worked out on the screen.

struct ScreenCase {
  AdapterKind adapter;
  uint32_t frame;
};
void PrintTo(const ScreenCase& c, std::ostream* os) {
  PrintTo(c.adapter, os);
  *os << " frame " << c.frame;
}

class ScrollerOnScreen : public testing::TestWithParam<ScreenCase> {};

// A text of letters and blanks: lower case, codes 2..31 and 92..255 all show the glyph of the
// space and take a full slot.
std::vector<uint8_t> letters_and_blanks() {
  std::vector<uint8_t> codes = codes_of("A[B");
  const std::vector<uint8_t> blanks = {2, 31, 92, 200, 255, 'a', 'z', ' '};
  for (size_t n = 0; codes.size() < 400; ++n) {
    codes.push_back(static_cast<uint8_t>(32 + n * 11 % 60));
    if (n % 3 == 0) codes.push_back(blanks[n / 3 % blanks.size()]);
  }
  codes.push_back(0);
  return codes;
}

// The big letters and their reflections stand where the rules put them: the first byte only as
// a reflection, letters 5 bytes apart on rows 0..31, reflections on rows 36..51 with glyph row
// 2k on row 51 - k, and across the wrap the letters in view one row lower than the new ones.
TEST_P(ScrollerOnScreen, LettersAndReflectionsStandWhereTheyMust) {
  const ScreenCase& c = GetParam();
  const std::vector<uint8_t> codes = letters_and_blanks();
  FixtureShow files = with_text(codes);
  platform::Picture picture;
  int plane_enable = 0;
  const ScrollerRun run = run_scroller_show(
      files, c.frame,
      [&](platform::Machine& machine, const Program&, uint32_t frame) {
        if (frame != c.frame) return;
        plane_enable = machine.video().attributes().reg(0x12);
        platform::scan_out(machine.video(), machine.refresh_number(), picture);
      },
      c.adapter);
  ASSERT_EQ(run.result.status, ExitStatus::done) << run.result.message;
  ASSERT_EQ(plane_enable, 0x0F);
  const BandImage band = expected_band(files.font, codes, c.frame);
  int lit = 0;
  for (int row = 0; row < 95; ++row) {
    for (int x = 0; x < 640; ++x) {
      ASSERT_EQ(colour_value_at(picture, x, row), band[row][x])
          << "frame " << c.frame << ", area row " << row << ", x " << x;
      lit += band[row][x] != 0;
    }
  }
  if (c.frame >= 6) {
    EXPECT_GT(lit, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Frames, ScrollerOnScreen,
    testing::Values(ScreenCase{AdapterKind::vga, 2}, ScreenCase{AdapterKind::vga, 5},
                    ScreenCase{AdapterKind::vga, 6}, ScreenCase{AdapterKind::vga, 40},
                    ScreenCase{AdapterKind::vga, 100}, ScreenCase{AdapterKind::vga, 160},
                    ScreenCase{AdapterKind::vga, 161}, ScreenCase{AdapterKind::vga, 162},
                    ScreenCase{AdapterKind::vga, 163}, ScreenCase{AdapterKind::vga, 200},
                    ScreenCase{AdapterKind::vga, 243}, ScreenCase{AdapterKind::vga, 322},
                    ScreenCase{AdapterKind::ega, 40}, ScreenCase{AdapterKind::ega, 200}),
    [](const auto& info) {
      return std::string(info.param.adapter == AdapterKind::vga ? "Vga" : "Ega") +
             std::to_string(info.param.frame);
    });

// A worked example of the rule above, by hand: in frame 200 the display start written two frames
// before is 32037. Letter 33 (drawn after the wrap) stands at byte 45 on rows 0..31; letter 32,
// drawn just before the wrap, at byte 40 one row lower, with its reflection (drawn after the
// wrap) on rows 36..51; letter 31 at byte 35, letter and reflection one row lower.
TEST(ScrollerOnScreen, AcrossTheWrapByHand) {
  const std::vector<uint8_t> codes = letters(300) + std::vector<uint8_t>{0};
  platform::Picture picture;
  const ScrollerRun run = run_scroller_show(
      with_text(codes), 200, [&](platform::Machine& machine, const Program&, uint32_t frame) {
        if (frame == 200) platform::scan_out(machine.video(), machine.refresh_number(), picture);
      });
  ASSERT_EQ(run.result.status, ExitStatus::done) << run.result.message;
  ASSERT_EQ(picture.height, 400);
  const std::vector<uint8_t> font = marked_font();
  struct Letter {
    int byte;
    int x_byte;
    int top_row;
    int reflection_bottom_row;
  };
  for (const Letter& letter :
       {Letter{33, 45, 0, 51}, Letter{32, 40, 1, 51}, Letter{31, 35, 1, 52}}) {
    SCOPED_TRACE(letter.byte);
    const int glyph = codes[letter.byte] - 32;
    for (int k = 0; k < 4; ++k) {
      for (int bit = 0; bit < 8; ++bit) {
        const int x = (letter.x_byte + k) * 8 + bit;
        for (int row = 0; row < 32; ++row) {
          int value = 0;
          for (int bank = 0; bank < 3; ++bank)
            value |= (marked_font_byte(bank, glyph, row, k) >> (7 - bit) & 1) << bank;
          ASSERT_EQ(colour_value_at(picture, x, letter.top_row + row), value) << row;
        }
        for (int k2 = 0; k2 < 16; ++k2) {
          const int value = marked_font_byte(0, glyph, 2 * k2, k) >> (7 - bit) & 1;
          ASSERT_EQ(colour_value_at(picture, x, letter.reflection_bottom_row - k2), value) << k2;
        }
        // Between letter and reflection: black.
        for (int row = letter.top_row + 32; row < letter.reflection_bottom_row - 15; ++row)
          ASSERT_EQ(colour_value_at(picture, x, row), 0) << row;
      }
    }
  }
}

// --- Pauses, as the frames' kinds show them.

struct PauseCase {
  const char* name;
  std::vector<uint8_t> codes;
  std::vector<std::pair<uint32_t, uint32_t>> pauses;  // first and last frame of each
  uint32_t frames;
};
// The case by its name in the listing of tests.
void PrintTo(const PauseCase& c, std::ostream* os) {
  *os << c.name;
}

class ScrollerPauses : public testing::TestWithParam<PauseCase> {};

// Byte i of the text is first met in frame 5i - 3; a pause takes 240 frames and holds the display
// start, and the byte after it is met in the draw phase in which the pause began.
TEST_P(ScrollerPauses, HoldTheBandForTheirFrames) {
  const PauseCase& c = GetParam();
  std::vector<std::pair<uint32_t, uint32_t>> pauses;
  uint16_t start_before = 0;
  bool start_held = true;
  const ScrollerRun run =
      run_scroller_show(with_text(c.codes), c.frames,
                        [&](platform::Machine& machine, const Program& program, uint32_t frame) {
                          const uint16_t start = machine.video().crtc().start_address();
                          if (program.control.pause_count != 0) {
                            if (!pauses.empty() && pauses.back().second + 1 == frame) {
                              pauses.back().second = frame;
                              start_held = start_held && start == start_before;
                            } else {
                              pauses.push_back({frame, frame});
                            }
                          }
                          start_before = start;
                        });
  EXPECT_EQ(run.result.status, ExitStatus::done);
  EXPECT_EQ(pauses, c.pauses);
  EXPECT_TRUE(start_held);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ScrollerPauses,
    testing::Values(
        PauseCase{"PauseFirst",
                  std::vector<uint8_t>{1} + letters(80) + std::vector<uint8_t>{0},
                  {{1, 240}},
                  300},
        // Two pauses in a row: 480 frames from byte 3's frame 12 on.
        PauseCase{"TwoInARow",
                  letters(3) + std::vector<uint8_t>{1, 1} + letters(80) + std::vector<uint8_t>{0},
                  {{12, 491}},
                  600},
        // Byte 70 is a pause: met first in frame 347; the end code at byte 80 takes the text
        // back there right after byte 79's letter (frames 632..636 would be byte 80's).
        PauseCase{"RestartLandsOnAPause",
                  letters(70) + std::vector<uint8_t>{1} + letters(9) + std::vector<uint8_t>{0},
                  {{347, 586}, {632, 871}, {917, 1156}},
                  1200}),
    [](const auto& info) { return std::string(info.param.name); });

// With a pause first, the byte after it is met in phase 3: in the first normal frame only its
// reflection is drawn, and no letter rows at all.
TEST(ScrollerPauses, AfterAPauseFirstTheNextByteShowsOnlyAsAReflection) {
  const std::vector<uint8_t> codes =
      std::vector<uint8_t>{1} + codes_of("HELLO") + letters(80) + std::vector<uint8_t>{0};
  bool letter_rows_empty = false;
  int reflection_bytes = 0;
  run_scroller_show(
      with_text(codes), 241, [&](platform::Machine& machine, const Program&, uint32_t frame) {
        if (frame != 241) return;
        const auto& planes = machine.video().memory().planes;
        letter_rows_empty = true;
        for (int plane = 0; plane < 3; ++plane)
          for (uint32_t offset = 32000; offset < 32000 + 36 * 160; ++offset)
            letter_rows_empty = letter_rows_empty && planes[plane][offset] == 0;
        // Byte 1 (H) drawn from scroll position 0: three bytes behind the window's right edge.
        for (int k2 = 0; k2 < 16; ++k2)
          for (int k = 0; k < 4; ++k)
            reflection_bytes +=
                planes[0][32077 + (51 - k2) * 160 + k] == marked_font_byte(0, 'H' - 32, 2 * k2, k);
      });
  EXPECT_TRUE(letter_rows_empty);
  EXPECT_EQ(reflection_bytes, 64);
}

// --- The failure exit.

struct MissingCase {
  const char* name;
  bool with_font;
  bool with_scroll_text;
  const char* missing;
};
// The case by its name in the listing of tests.
void PrintTo(const MissingCase& c, std::ostream* os) {
  *os << c.name;
}

class ScrollerFilesMissing : public testing::TestWithParam<MissingCase> {};

// A missing font or scroll text ends the show during start-up, before any frame: text mode, the
// data-file status naming the file, and nothing opened after it.
TEST_P(ScrollerFilesMissing, TakeTheFailureExit) {
  const MissingCase& c = GetParam();
  std::vector<std::string> left_out;
  if (!c.with_font) left_out.push_back("font32.fnt");
  if (!c.with_scroll_text) left_out.push_back("text1.cod");
  platform::Machine* seen = nullptr;
  const ScrollerRun run = run_scroller_show(
      with_text(letters(80) + std::vector<uint8_t>{0}), 10,
      [&](platform::Machine& machine, const Program&, uint32_t) { seen = &machine; },
      platform::AdapterKind::vga, left_out);
  EXPECT_EQ(seen, nullptr) << "no frame may run";
  EXPECT_EQ(run.result.status, ExitStatus::data_file);
  EXPECT_FALSE(run.graphics_mode_at_end) << "text mode is set first";
  EXPECT_NE(run.result.message.find(c.missing), std::string::npos) << run.result.message;
  ASSERT_FALSE(run.opened.empty());
  EXPECT_EQ(run.opened.back(), c.missing);
}

INSTANTIATE_TEST_SUITE_P(Files, ScrollerFilesMissing,
                         testing::Values(MissingCase{"Font", false, true, "font32.fnt"},
                                         MissingCase{"ScrollText", true, false, "text1.cod"},
                                         MissingCase{"Both", false, false, "font32.fnt"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace retrace
