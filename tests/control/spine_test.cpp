// The show's spine run in-process on the emulated machine: the frame sequence, the pause, the
// restart of the scroll text, the prompt and every way the show ends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/session/typed_keys.h"
#include "platform/video/scan_out.h"
#include "program/program.h"
#include "support/fixture_show.h"
#include "support/show_run.h"

namespace retrace {
namespace {

using test_support::FixtureShow;
using test_support::FrameRecord;
using test_support::ShowRun;
using test_support::ShowSetup;

// With the default fixture text: letter 0 takes one frame (draw_phase starts at 3, the last
// share), every later letter five, so the pause code at offset 40 comes after frame 196.
constexpr uint32_t first_pause_frame = 5 * test_support::fixture_pause_offset - 3;  // 197
constexpr uint32_t last_pause_frame = first_pause_frame + pause_frames - 1;         // 436
// Letters 41..79 follow (the pause code holds no letter), five frames each; the restart code at
// offset 80 brings back letter 70 right after letter 79.
constexpr uint32_t first_frame_after_restart = last_pause_frame + 1 + 5 * (80 - 41);  // 632

constexpr uint16_t crtc_index = 0x3D4;
constexpr uint16_t crtc_data = 0x3D5;

ShowRun run_fixture(uint32_t esc_at, std::string typed = "n") {
  ShowSetup setup;
  setup.data = FixtureShow().memory();
  setup.typed = std::move(typed);
  setup.esc_at = esc_at;
  return test_support::run_show(setup);
}

bool in_pause(uint32_t frame) {
  return frame >= first_pause_frame && frame <= last_pause_frame;
}

class FrameSequence : public testing::Test {
 protected:
  static void SetUpTestSuite() { run_ = new ShowRun(run_fixture(700)); }
  static void TearDownTestSuite() {
    delete run_;
    run_ = nullptr;
  }
  static const ShowRun& run() { return *run_; }

 private:
  static ShowRun* run_;
};
ShowRun* FrameSequence::run_ = nullptr;

TEST_F(FrameSequence, EndsInTheEscFrameWithStatusZero) {
  EXPECT_EQ(run().result.status, ExitStatus::done);
  ASSERT_EQ(run().frames.size(), 700u);
  for (uint32_t n = 1; n <= 700; ++n) ASSERT_EQ(run().frame(n).frame, n);
}

TEST_F(FrameSequence, DisplayStartWalksTheScrollAreaAndWraps) {
  // Frame 1 has only the high byte of the set-up; each normal frame's tail then writes
  // 32000 + scroll_position, so the value seen at frame n's wait is the one frame n-1 wrote.
  EXPECT_EQ(run().frame(1).start_address, 32000);
  EXPECT_EQ(run().frame(2).start_address, 32000);
  EXPECT_EQ(run().frame(3).start_address, 32001);
  EXPECT_EQ(run().frame(161).start_address, 32159);
  EXPECT_EQ(run().frame(162).start_address, 32000);
  EXPECT_EQ(run().frame(163).start_address, 32001);

  uint16_t held = 32000;
  uint16_t position = 0;
  for (const FrameRecord& f : run().frames) {
    ASSERT_EQ(f.start_address, held) << "frame " << f.frame;
    ASSERT_GE(f.start_address, 32000) << "frame " << f.frame;
    ASSERT_LE(f.start_address, 32159) << "frame " << f.frame;
    if (!in_pause(f.frame)) {
      held = static_cast<uint16_t>(32000 + position);
      position = (position + 1) % 160;
    }
  }
}

TEST_F(FrameSequence, PauseCodeGivesExactly240StillFrames) {
  for (const FrameRecord& f : run().frames) {
    EXPECT_EQ(f.pause, in_pause(f.frame)) << "frame " << f.frame;
  }
  // A frame's record is taken at its wait, before its tail moves scroll_position on.
  const FrameRecord& before = run().frame(first_pause_frame - 1);
  for (uint32_t n = first_pause_frame; n <= last_pause_frame; ++n) {
    const FrameRecord& f = run().frame(n);
    ASSERT_EQ(f.draw_phase, before.draw_phase) << "frame " << n;
    ASSERT_EQ(f.scroll_position, before.scroll_position + 1) << "frame " << n;
    // Just behind the pause code.
    ASSERT_EQ(f.scroll_text_position, test_support::fixture_pause_offset + 1) << "frame " << n;
    EXPECT_TRUE(run().writes_in(n, crtc_index).empty()) << "display start written in pause " << n;
  }
  // The frames on either side write the display start: high byte, then low byte.
  for (uint32_t n : {first_pause_frame - 1, last_pause_frame + 1}) {
    EXPECT_EQ(run().writes_in(n, crtc_index), (std::vector<uint8_t>{0x0C, 0x0D})) << n;
  }
  // The scroller goes on where it stood: the next frame writes the position after the last one.
  EXPECT_EQ(run().writes_in(first_pause_frame - 1, crtc_data),
            (std::vector<uint8_t>{0x7D, (32000 + 195 % 160) & 0xFF}));
  EXPECT_EQ(run().writes_in(last_pause_frame + 1, crtc_data),
            (std::vector<uint8_t>{0x7D, (32000 + 196 % 160) & 0xFF}));
  EXPECT_EQ(run().frame(last_pause_frame + 1).draw_phase, (before.draw_phase + 1) % 5);
}

TEST_F(FrameSequence, DrawPhaseStepsOncePerNormalFrame) {
  // From 3 at load: frame 1 draws share 3 (the reflection, which moves the text on) and leaves 4.
  EXPECT_EQ(run().frame(1).scroll_text_position, 1);
  const std::vector<uint8_t> first = {run().frame(1).draw_phase, run().frame(2).draw_phase,
                                      run().frame(3).draw_phase, run().frame(4).draw_phase,
                                      run().frame(5).draw_phase, run().frame(6).draw_phase};
  EXPECT_EQ(first, (std::vector<uint8_t>{4, 0, 1, 2, 3, 4}));
  uint32_t normal = 0;
  for (const FrameRecord& f : run().frames) {
    if (!in_pause(f.frame)) ++normal;
    ASSERT_EQ(f.draw_phase, (3 + normal) % 5) << "frame " << f.frame;
  }
}

TEST_F(FrameSequence, RestartCodeCostsNoFrame) {
  // Letter 79 is drawn in the five frames before the restart; letter 70 in the five after it,
  // with the display start and draw_phase going on without a gap.
  const uint32_t r = first_frame_after_restart;
  std::vector<uint16_t> positions;
  for (uint32_t n = r - 5; n < r + 10; ++n)
    positions.push_back(run().frame(n).scroll_text_position);
  EXPECT_EQ(positions,
            (std::vector<uint16_t>{79, 79, 79, 79, 80, 70, 70, 70, 70, 71, 71, 71, 71, 71, 72}));
  EXPECT_FALSE(run().frame(r).pause);
  EXPECT_EQ(run().frame(r).draw_phase, (run().frame(r - 1).draw_phase + 1) % 5);
  EXPECT_EQ(run().writes_in(r, crtc_index), (std::vector<uint8_t>{0x0C, 0x0D}));
  EXPECT_EQ(run().frame(r + 1).start_address,
            (run().frame(r).start_address - 32000 + 1) % 160 + 32000);
}

TEST_F(FrameSequence, PlanesZeroToTwoShowFromTheRevealCodeOn) {
  // The reveal code at wave character 30 (text index 60) reaches the line's last cell when the
  // line has moved 21 steps, one every second build: in the build of frame 42.
  for (const FrameRecord& f : run().frames) {
    ASSERT_EQ(f.plane_enable, f.frame < 42 ? 0x08 : 0x0F) << "frame " << f.frame;
  }
}

// --- How the show ends.

struct EndCase {
  const char* name;
  uint32_t esc_at;
  std::string typed;
  bool pause;
};
// The case by its name in the listing of tests.
void PrintTo(const EndCase& c, std::ostream* os) {
  *os << c.name;
}

class ShowEnd : public testing::TestWithParam<EndCase> {};

TEST_P(ShowEnd, EscEndsTheShowInThatFrameInTextMode) {
  const EndCase& c = GetParam();
  const ShowRun run = run_fixture(c.esc_at, c.typed);
  EXPECT_EQ(run.result.status, ExitStatus::done);
  EXPECT_EQ(run.result.message, "");
  ASSERT_EQ(run.frames.size(), c.esc_at) << "the show went on after Esc";
  EXPECT_EQ(run.frames.back().pause, c.pause);
  EXPECT_EQ(run.machine->bios().video_mode(), platform::video_mode_text);
  EXPECT_FALSE(run.machine->video().graphics_mode());
  if (!c.pause) {
    // Esc is noticed after the frame's display start has been written.
    EXPECT_EQ(run.writes_in(c.esc_at, crtc_index), (std::vector<uint8_t>{0x0C, 0x0D}));
  }
  // The sample player, when it ran, has given the timer back.
  EXPECT_EQ(run.machine->dos().get_interrupt_vector(0x08).linear(),
            platform::Bios::timer_handler_address.linear());
  EXPECT_EQ(run.machine->speaker().read_port() & 0x03, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, ShowEnd,
                         testing::Values(EndCase{"NormalFrame", 100, "n", false},
                                         EndCase{"FirstFrame", 1, "n", false},
                                         EndCase{"PauseFrame", 250, "n", true},
                                         EndCase{"FirstPauseFrame", first_pause_frame, "n", true},
                                         EndCase{"NormalFrameWithSound", 60, "y", false},
                                         EndCase{"PauseFrameWithSound", 300, "Y", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TypedKeys, TypedEscNeverEndsTheShow) {
  ShowSetup setup;
  setup.data = FixtureShow().memory();
  setup.typed = "n<esc><esc>";
  setup.esc_at = 30;
  uint8_t port_60h_at_frame_1 = 0;
  setup.on_frame = [&](platform::Machine& m, const Program&, uint32_t frame) {
    if (frame == 1) port_60h_at_frame_1 = m.keyboard().read_port();
  };
  const ShowRun run = test_support::run_show(setup);
  EXPECT_EQ(run.result.status, ExitStatus::done);
  EXPECT_EQ(run.frames.size(), 30u);
  EXPECT_EQ(port_60h_at_frame_1, 0x81) << "the last typed key came up again";
}

struct MissingFileCase {
  const char* name;
};
// The case by its name in the listing of tests.
void PrintTo(const MissingFileCase& c, std::ostream* os) {
  *os << c.name;
}

class MissingDataFile : public testing::TestWithParam<MissingFileCase> {};

TEST_P(MissingDataFile, EndsInTextModeWithStatusOneNamingTheFile) {
  const std::string file = GetParam().name;
  ShowSetup setup;
  setup.data = FixtureShow().memory(file);
  const ShowRun run = test_support::run_show(setup);
  EXPECT_EQ(run.result.status, ExitStatus::data_file);
  EXPECT_NE(run.result.message.find(file), std::string::npos) << run.result.message;
  EXPECT_NE(run.result.message.find("no such file"), std::string::npos) << run.result.message;
  EXPECT_EQ(run.result.message.find('\n'), std::string::npos);
  EXPECT_TRUE(run.frames.empty());
  EXPECT_EQ(run.machine->bios().video_mode(), platform::video_mode_text);
}

INSTANTIATE_TEST_SUITE_P(Files, MissingDataFile,
                         testing::Values(MissingFileCase{"font32.fnt"},
                                         MissingFileCase{"text1.cod"}, MissingFileCase{"text2.cod"},
                                         MissingFileCase{"bild.pcm"}),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           name[name.find('.')] = '_';
                           return name;
                         });

// A data source whose reads of one file fail, as a failing disk's would.
class FailingReads : public platform::DataSource {
 public:
  FailingReads(std::shared_ptr<platform::DataSource> inner, std::string failing)
      : inner_(std::move(inner)), failing_(std::move(failing)) {}
  std::unique_ptr<platform::DataFile> open(const std::string& name, platform::OpenError& error,
                                           std::string& reason) override {
    auto file = inner_->open(name, error, reason);
    if (file && platform::dos_name_key(name) == platform::dos_name_key(failing_))
      return std::make_unique<Failing>();
    return file;
  }
  bool contains(const std::string& name) const override { return inner_->contains(name); }
  std::string describe() const override { return "failing reads"; }

 private:
  struct Failing : platform::DataFile {
    bool read(std::span<uint8_t>, size_t& got, std::string& reason) override {
      got = 0;
      reason = "Input/output error";
      return false;
    }
    bool seek(uint32_t, std::string&) override { return true; }
  };
  std::shared_ptr<platform::DataSource> inner_;
  std::string failing_;
};

TEST_P(MissingDataFile, AFailedReadEndsTheShowLikeAMissingFile) {
  const std::string file = GetParam().name;
  ShowSetup setup;
  setup.data = std::make_shared<FailingReads>(FixtureShow().memory(), file);
  const ShowRun run = test_support::run_show(setup);
  EXPECT_EQ(run.result.status, ExitStatus::data_file);
  EXPECT_EQ(run.result.message, "cannot load " + file + ": Input/output error");
  EXPECT_TRUE(run.frames.empty());
  EXPECT_EQ(run.machine->bios().video_mode(), platform::video_mode_text);
}

TEST(MissingSample, SoundChosenWithoutSampleRunsSilently) {
  ShowSetup setup;
  setup.data = FixtureShow().memory("sp.smp");
  setup.typed = "y";
  setup.esc_at = 40;
  const ShowRun run = test_support::run_show(setup);
  EXPECT_EQ(run.result.status, ExitStatus::done);
  EXPECT_EQ(run.frames.size(), 40u);
  for (const auto& w : run.writes) EXPECT_NE(w.port, 0x42) << "the speaker was played";
}

// --- The prompt.

std::string text_row(const platform::Machine& m, int row, int columns) {
  std::string text;
  for (int c = 0; c < columns; ++c)
    text += static_cast<char>(m.video().memory().planes[0][2 * (row * 80 + c)]);
  return text;
}

TEST(Prompt, AsksInTextModeAndIgnoresOtherKeysWithoutEcho) {
  ShowSetup setup;
  setup.data = FixtureShow().memory();
  setup.typed = "";
  setup.esc_at = 3;
  const std::vector<std::string> keys = {"x", "<esc>", "Q", "1", " ", "n"};
  size_t next = 0;
  std::vector<std::string> screens;
  setup.on_key_wait = [&](platform::Machine& m, const Program&) {
    EXPECT_EQ(m.bios().video_mode(), platform::video_mode_text);
    screens.push_back(text_row(m, 0, 20) + "|" + text_row(m, 1, 5));
    EXPECT_EQ(m.bios().cursor_row(), 0);
    EXPECT_EQ(m.bios().cursor_column(), 11);
    // On screen: lit dots in the prompt's eleven cells of the top text row, none after them
    // (cell 11 holds the cursor).
    platform::Picture picture;
    platform::scan_out(m.video(), m.refresh_number(), picture);
    EXPECT_EQ(picture.width, 720);
    const int cell = picture.width / 80;
    int lit_in_prompt = 0, lit_after = 0;
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < picture.width; ++x) {
        if (picture.pixels[static_cast<size_t>(y) * picture.width + x] == 0) continue;
        if (x < 11 * cell) ++lit_in_prompt;
        if (x >= 12 * cell) ++lit_after;
      }
    }
    EXPECT_GT(lit_in_prompt, 11 * 8);
    EXPECT_EQ(lit_after, 0);
    ASSERT_LT(next, keys.size());
    std::string error;
    const auto typed = host::parse_typed_keys(keys[next++], error);
    for (const auto& key : *typed) m.bios().push_key(key.bios_key);
  };
  uint8_t cursor_row_at_frame_1 = 0xFF, cursor_column_at_frame_1 = 0xFF;
  setup.on_frame = [&](platform::Machine& m, const Program&, uint32_t frame) {
    if (frame != 1) return;
    cursor_row_at_frame_1 = m.bios().cursor_row();
    cursor_column_at_frame_1 = m.bios().cursor_column();
  };
  const ShowRun run = test_support::run_show(setup);
  EXPECT_EQ(run.result.status, ExitStatus::done) << run.result.message;
  EXPECT_EQ(run.frames.size(), 3u) << "Esc at the prompt must not end the program";
  EXPECT_EQ(next, keys.size());
  ASSERT_FALSE(screens.empty());
  for (const std::string& s : screens) EXPECT_EQ(s, "SOUND(Y/N)?         |     ");
  EXPECT_EQ(run.program->control.sound_enabled, 0);
  // Nothing was printed after the mode set: the cursor stands where the mode set put it.
  EXPECT_EQ(cursor_row_at_frame_1, 0);
  EXPECT_EQ(cursor_column_at_frame_1, 0);
}

TEST(Prompt, AnswerChoosesSound) {
  for (const auto& [typed, sound] : std::vector<std::pair<std::string, int>>{
           {"Y", 1}, {"y", 1}, {"N", 0}, {"n", 0}, {"<esc>ay", 1}, {"zN", 0}}) {
    const ShowRun run = run_fixture(2, typed);
    EXPECT_EQ(run.result.status, ExitStatus::done) << typed;
    EXPECT_EQ(run.program->control.sound_enabled, sound) << typed;
  }
}

TEST(Prompt, RunShortOfKeysStopsWithStatusTwo) {
  for (const std::string typed : {"", "x<esc>q"}) {
    const ShowRun run = run_fixture(5, typed);
    EXPECT_EQ(run.result.status, ExitStatus::usage) << typed;
    EXPECT_TRUE(run.frames.empty());
  }
}

}  // namespace
}  // namespace retrace
