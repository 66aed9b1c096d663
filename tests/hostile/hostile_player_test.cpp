// The real player on hostile data files, headless, with sound and without: whatever a file holds,
// the show runs to the frame in which Esc goes down and ends there, with status 0, within a
// minute. (Under the sanitizer build the same runs must also stay clean: a report ends the player
// with a signal or a failing status, and writes to standard error, which must stay empty.)
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "hostile/hostile_cases.h"
#include "support/program_run.h"

namespace retrace::hostile {
namespace {

using namespace test_support;

// Far longer than any of these runs takes, even under the sanitizers: past it the run hangs.
constexpr int give_up_seconds = 60;

void write_file(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out) << "cannot write " << path;
}

class HostileFileInPlayer : public testing::TestWithParam<HostileRun> {};

TEST_P(HostileFileInPlayer, EndsInTheEscFrame) {
  const HostileRun& run = GetParam();
  const HostileFile& hostile = run.hostile;
  TempFolder show;
  for (const auto& [name, bytes] : show_files(hostile)) write_file(show / name, bytes);
  TempFolder out;
  const std::string trace = out / "trace.jsonl";

  const pid_t pid = test_support::start_player(
      {"--headless", "--data", show.path(), "--adapter",
       run.adapter == platform::AdapterKind::vga ? "vga" : "ega", "--type", run.typed(),
       "--esc-after", std::to_string(hostile.esc_frame), "--trace", trace},
      out / "stderr");
  const std::optional<CommandRun> ended =
      test_support::wait_player(pid, out / "stderr", give_up_seconds);
  ASSERT_TRUE(ended) << "the player did not end within " << give_up_seconds << " s";
  ASSERT_EQ(ended->end_signal, 0) << ended->err;
  // Each file opens and reads, whatever it holds: no content is a failed load.
  EXPECT_EQ(ended->status, 0) << ended->err;
  EXPECT_EQ(ended->err, "");

  std::string bad;
  const auto frames = test_support::parse_trace(trace, bad);
  ASSERT_TRUE(frames) << "a trace line does not parse: " << bad;
  ASSERT_EQ(frames->size(), hostile.esc_frame) << "the show did not end in the Esc frame";
  for (uint32_t n = 1; n <= frames->size(); ++n) ASSERT_EQ((*frames)[n - 1].frame, n);
  if (hostile.esc_in_pause) {
    EXPECT_EQ(frames->back().kind, *hostile.esc_in_pause ? "pause" : "normal");
  }
}

std::string test_name(const testing::TestParamInfo<HostileRun>& info) {
  return run_name(info.param);
}

INSTANTIATE_TEST_SUITE_P(Font, HostileFileInPlayer,
                         testing::ValuesIn(runs_with_and_without_sound(font_cases())), test_name);
INSTANTIATE_TEST_SUITE_P(ScrollText, HostileFileInPlayer,
                         testing::ValuesIn(runs_with_and_without_sound(scroll_text_cases())),
                         test_name);
INSTANTIATE_TEST_SUITE_P(WaveText, HostileFileInPlayer,
                         testing::ValuesIn(runs_with_and_without_sound(wave_text_cases())),
                         test_name);
INSTANTIATE_TEST_SUITE_P(Picture, HostileFileInPlayer,
                         testing::ValuesIn(runs_with_and_without_sound(picture_cases())),
                         test_name);
INSTANTIATE_TEST_SUITE_P(Sample, HostileFileInPlayer,
                         testing::ValuesIn(runs_with_and_without_sound(sample_cases())), test_name);

}  // namespace
}  // namespace retrace::hostile
