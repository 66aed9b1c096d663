// The sample player end to end: the `retrace` binary run headless with Y answered, watched through
// its --trace-ports log; a loop made by `retrace-kit sample encode --loop` heard through it; and
// the line on standard error when the sample file cannot be loaded.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>

#include "sound/player_fixture.h"
#include "support/program_run.h"
#include "support/temp_folder.h"

namespace retrace {
namespace {

namespace fs = std::filesystem;
using namespace test_support;

// Two whole passes and a little of the third, at VGA's 70.086 frames per second.
constexpr uint32_t frames_for_two_passes = 1340;
constexpr size_t third_pass_first_tick = first_pass_ticks + later_pass_ticks + 1;

struct TracedRun {
  int status = -1;
  std::string error_output;
  std::vector<ClockedPortWrite> writes;
};

class PlayerTraceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(folder_ / "show");
    letters_show().write_to(show().string(), "sp.smp");
  }
  fs::path show() const { return folder_ / "show"; }
  fs::path at(const std::string& name) const { return folder_ / name; }

  static void write_file(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
  }

  TracedRun play(const std::string& answer, uint32_t frames) const {
    TracedRun run;
    const fs::path trace = at("ports.txt");
    const CommandRun player = run_command(RETRACE_PLAYER_PATH,
                                          "--headless --data '" + show().string() + "' --type " +
                                              answer + " --esc-after " + std::to_string(frames) +
                                              " --trace-ports '" + trace.string() + "'",
                                          folder_.path());
    run.status = player.status;
    run.error_output = player.err;
    FILE* f = std::fopen(trace.c_str(), "r");
    EXPECT_NE(f, nullptr) << "no port trace written";
    if (!f) return run;
    unsigned long long clock;
    unsigned port, value;
    while (std::fscanf(f, "%llu %x %x", &clock, &port, &value) == 3)
      run.writes.push_back({clock, static_cast<uint16_t>(port), static_cast<uint8_t>(value)});
    EXPECT_TRUE(std::feof(f)) << "a line of the port trace is not CLOCK PORT VALUE";
    std::fclose(f);
    return run;
  }

  test_support::TempFolder folder_;
};

bool is_sound_port(uint16_t port) {
  return port == 0x40 || port == 0x42 || port == 0x43 || port == 0x61 || port == 0x21 ||
         port == 0x20 || port == 0x3F2;
}

// --- the table of passes, from the trace

TEST_F(PlayerTraceTest, TraceShowsTheTableOfPassesTickByTick) {
  const std::vector<uint8_t> file = position_coded_samples(file_capacity);
  write_file(show() / "sp.smp", file);
  const TracedRun run = play("y", frames_for_two_passes);
  ASSERT_EQ(run.status, 0) << run.error_output;
  EXPECT_EQ(run.error_output, "");

  std::string error;
  const std::vector<Tick> ticks = ticks_from_writes(run.writes, error);
  EXPECT_EQ(error, "");
  ASSERT_GT(ticks.size(), third_pass_first_tick + 1000);

  // Channel 0 is set to 72 by sound_start; from there the ticks follow exactly 72 clocks apart.
  const auto start =
      std::find_if(run.writes.begin(), run.writes.end(),
                   [](const ClockedPortWrite& w) { return w.port == 0x43 && w.value == 0x36; });
  ASSERT_NE(start, run.writes.end());
  for (size_t t = 0; t < ticks.size(); ++t)
    ASSERT_EQ(ticks[t].clock, start->clock + (t + 1) * tick_clocks) << "tick " << t + 1;

  const FileLocator locator(file);
  EXPECT_EQ(buffer_offset_heard(ticks, 1, locator), 1u);
  EXPECT_EQ(buffer_offset_heard(ticks, first_pass_ticks + 1, locator), 268u);
  EXPECT_EQ(buffer_offset_heard(ticks, third_pass_first_tick, locator), 268u);
  expect_table_of_passes(ticks, file);

  // Esc: sound_stop's writes are the last to the sound's ports, after the last tick.
  std::vector<std::pair<uint16_t, uint8_t>> tail;
  for (auto w = run.writes.rbegin(); w != run.writes.rend() && w->port != 0x20; ++w)
    if (is_sound_port(w->port)) tail.insert(tail.begin(), {w->port, w->value});
  EXPECT_EQ(tail, (std::vector<std::pair<uint16_t, uint8_t>>{
                      {0x21, 0xFC}, {0x61, 0x00}, {0x43, 0x36}, {0x40, 0x00}, {0x40, 0x00}}));
}

// --- a loop made by the kit, through the real player

void write_sine_wav(const fs::path& path, double hz, int rate, double seconds) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* out = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(out, nullptr) << sf_strerror(nullptr);
  std::vector<float> frames(static_cast<size_t>(seconds * rate));
  for (size_t i = 0; i < frames.size(); ++i)
    frames[i] = static_cast<float>(
        0.5 * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / rate));
  sf_writef_float(out, frames.data(), static_cast<sf_count_t>(frames.size()));
  sf_close(out);
}

// A 110 Hz sine moves the speaker's low time by at most 2 clocks from one tick to the next (a
// stall may add one); the only larger steps are the two edges of each pass's 32 unfilled ticks,
// 63 clocks (sample 255) against the 72 of a held-low line.
TEST_F(PlayerTraceTest, KitLoopPlaysThroughTwoPassesWithoutAJumpAtTheJoin) {
  write_sine_wav(at("loop.wav"), 110, 22050, 9.38);
  const CommandRun encode = run_command(RETRACE_KIT_PATH,
                                        "sample encode '" + at("loop.wav").string() + "' '" +
                                            (show() / "sp.smp").string() + "' --loop",
                                        folder_.path());
  ASSERT_EQ(encode.status, 0) << encode.err;
  const TracedRun run = play("y", frames_for_two_passes);
  ASSERT_EQ(run.status, 0) << run.error_output;
  std::string error;
  const std::vector<Tick> ticks = ticks_from_writes(run.writes, error);
  EXPECT_EQ(error, "");
  ASSERT_GT(ticks.size(), third_pass_first_tick + 1000);

  const auto step = [&](size_t tick) {  // from tick - 1 to tick
    return std::abs(static_cast<int>(low_clocks_of_count(ticks[tick - 1].count)) -
                    static_cast<int>(low_clocks_of_count(ticks[tick - 2].count)));
  };
  EXPECT_LE(step(first_pass_ticks + 1), 3) << "the join of the first pass and the second";
  EXPECT_LE(step(third_pass_first_tick), 3) << "the join of the second pass and the third";
  int gap_edges = 0;
  for (size_t tick = 2; tick <= third_pass_first_tick + 1000; ++tick) {
    const bool gap_edge = std::max(low_clocks_of_count(ticks[tick - 1].count),
                                   low_clocks_of_count(ticks[tick - 2].count)) == tick_clocks;
    if (gap_edge && step(tick) == 9) {
      ++gap_edges;
      continue;
    }
    ASSERT_LE(step(tick), 3) << "tick " << tick << ": count " << int(ticks[tick - 2].count)
                             << " then " << int(ticks[tick - 1].count);
  }
  EXPECT_EQ(gap_edges, 4);
}

// --- a sample file that cannot be loaded

struct SilentCase {
  const char* name;
  const char* answer;
  enum { file, folder, none } sample;
  const char* reason;  // in the one line on standard error; null: no line, and the sound plays
};

void PrintTo(const SilentCase& c, std::ostream* os) {
  *os << c.name;
}

class PlayerSoundChoiceTest : public PlayerTraceTest,
                              public ::testing::WithParamInterface<SilentCase> {};

TEST_P(PlayerSoundChoiceTest, SilentShowSaysWhyOnceAndTouchesNoSoundPort) {
  const SilentCase& c = GetParam();
  if (c.sample == SilentCase::file) write_file(show() / "sp.smp", position_coded_samples(1000));
  if (c.sample == SilentCase::folder) fs::create_directory(show() / "SP.SMP");
  const TracedRun run = play(c.answer, 5);
  EXPECT_EQ(run.status, 0) << run.error_output;

  size_t sound_writes = 0;
  for (const ClockedPortWrite& w : run.writes) sound_writes += is_sound_port(w.port);
  if (!c.reason) {
    EXPECT_EQ(run.error_output, "");
    EXPECT_EQ(sound_writes > 0, std::string(c.answer) == "y");
    return;
  }
  EXPECT_EQ(sound_writes, 0u);
  EXPECT_EQ(std::count(run.error_output.begin(), run.error_output.end(), '\n'), 1)
      << run.error_output;
  EXPECT_EQ(run.error_output.rfind("retrace: no sound: cannot load sp.smp: ", 0), 0u)
      << run.error_output;
  EXPECT_NE(run.error_output.find(c.reason), std::string::npos) << run.error_output;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlayerSoundChoiceTest,
    ::testing::Values(SilentCase{"Missing", "y", SilentCase::none, "no such file"},
                      SilentCase{"AFolder", "y", SilentCase::folder, "it is a folder"},
                      SilentCase{"Plays", "y", SilentCase::file, nullptr},
                      SilentCase{"AnsweredNo", "n", SilentCase::file, nullptr},
                      SilentCase{"AnsweredNoAndMissing", "n", SilentCase::none, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace retrace
