// Both programs' command lines as a user meets them: the exit status and the first words of the
// message for each kind of mistake, --version, the --seconds end of a headless run and the
// progress of a run without an end.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/program_run.h"
#include "support/temp_folder.h"

namespace retrace {
namespace {

using test_support::CommandRun;
using test_support::run_command;
using test_support::TempFolder;

struct CommandCase {
  const char* program;
  std::string arguments;
  int status;
  std::string message_start;  // of standard error, or of standard output for status 0
};

std::string first_line(const std::string& text) {
  return text.substr(0, text.find('\n'));
}

// The size a progress line gives for `output` ("; OUT 12.3 MB", ", OUT 456 kB", "789 bytes") in
// bytes, as near as its text says; -1 when the line does not name it with a size.
double progress_size(const std::string& line, const std::string& output) {
  const size_t at = line.find(output + " ");
  if (at == std::string::npos) return -1;
  double number = 0;
  char unit[8] = {};
  if (std::sscanf(line.c_str() + at + output.size(), " %lf %7[a-zA-Z]", &number, unit) != 2)
    return -1;
  const std::string u = unit;
  return number * (u == "MB" ? 1e6 : u == "kB" ? 1e3 : u == "bytes" ? 1 : -1);
}

class CommandLine : public testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(folder_ / "short.rom", std::ios::binary) << std::string(100, '\x55');
    std::ofstream(folder_ / "scroll.txt") << "HELLO\n";
    std::ofstream(folder_ / "binary.txt", std::ios::binary) << std::string("AB\0CD", 5);
  }
  TempFolder folder_;
};

TEST_F(CommandLine, EachMistakeHasItsStatusAndItsVoice) {
  const char* const player = RETRACE_PLAYER_PATH;
  const char* const kit = RETRACE_KIT_PATH;
  const std::string run = "--headless --builtin --type n --esc-after 3 ";
  const std::vector<CommandCase> cases = {
      {player, "--version", 0, "retrace 0."},
      {kit, "--version", 0, "retrace-kit 0."},
      // Usage errors: an unknown option, an output of an unknown kind, an option that needs
      // another, a value out of range.
      {player, "--no-such-option", 2, "retrace: error: unknown option --no-such-option"},
      {player, run + "--record x.avi", 2,
       "retrace: error: --record x.avi: this output is a Matroska video or an MP4 video"},
      {player, run + "--screenshot 2:s.jpg", 2,
       "retrace: error: --screenshot 2:s.jpg: this output is a PNG image, not a JPEG"},
      {player, run + "--record-audio a.mp3", 2,
       "retrace: error: --record-audio a.mp3: this output is a WAV sound"},
      {player, run + "--record-scale 2", 2, "retrace: error: --record-scale needs --record"},
      {player, run + "--scale 17", 2, "retrace: error: --scale must be 1 to 16"},
      {player, run + "--seconds 0", 2, "retrace: error: --seconds must be above 0"},
      // Past what the virtual clock can count.
      {player, "--headless --builtin --type n --esc-after 90000000", 2,
       "retrace: error: --esc-after 90000000: a run reaches frame 86080808 at the most"},
      {player, "--headless --builtin --type n --seconds 2e6", 2,
       "retrace: error: --seconds 2e+06: a run lasts 1228211 seconds at the most"},
      // Two outputs on one file.
      {player, run + "--trace t.txt --trace-ports t.txt", 2,
       "retrace: error: t.txt is named for two outputs"},
      {player, run + "--record a.mkv --record-scale 9", 2,
       "retrace: error: --record-scale must be 1 to 8"},
      {player, "--headless --builtin --type x --esc-after 50", 2,
       "retrace: error: the show still waits for a key"},
      // A --rom-font that cannot be used is a data file error.
      {player, run + "--rom-font short.rom", 1, "retrace: error: --rom-font: short.rom holds 100"},
      {player, run + "--rom-font missing.rom", 1, "retrace: error: --rom-font: cannot open"},
      // The kit: usage errors name the command; failures say error: after it.
      {kit, "", 2, "retrace-kit: error: a command is needed: text, font, picture, sample, check"},
      {kit, "bogus", 2, "retrace-kit: error: 'bogus' is not a command; the commands are: text,"},
      {kit, "--bogus", 2, "retrace-kit: error: unknown option --bogus"},
      {kit, "picture", 2, "retrace-kit picture: error: a command is needed: encode, decode"},
      {kit, "font shet x.fnt", 2,
       "retrace-kit font: error: 'shet' is not a command; did you mean sheet?"},
      {kit, "text encode scroll.txt", 2, "retrace-kit text encode: error: missing OUT.cod"},
      {kit, "picture encode missing.png out.pcm", 1,
       "retrace-kit picture encode: error: cannot open missing.png"},
      {kit, "text encode binary.txt out.cod --scroll", 1,
       "retrace-kit text encode: error: binary.txt is not a text file"},
      {kit, "sample decode missing.smp out.wav", 1, "retrace-kit sample decode: error: "},
      {kit, "font sheet missing.fnt out.png", 1, "retrace-kit font sheet: error: "},
      {kit, "check missing", 1, "retrace-kit check: error: "},
  };
  for (const CommandCase& c : cases) {
    const CommandRun result = run_command(c.program, c.arguments, folder_.path());
    EXPECT_EQ(result.status, c.status) << c.arguments << "\n" << result.err;
    const std::string& said = c.status == 0 ? result.out : result.err;
    EXPECT_EQ(first_line(said).rfind(c.message_start, 0), 0u)
        << c.arguments << ": said '" << first_line(said) << "'";
  }
}

// A command that writes says so, in its own voice, naming the file.
TEST_F(CommandLine, EveryWritingKitCommandSaysWhatItWrote) {
  const char* const kit = RETRACE_KIT_PATH;
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"export-builtin show", "retrace-kit export-builtin: wrote show/"},
      {"text encode scroll.txt s.cod --wave", "retrace-kit text encode: wrote s.cod ("},
      {"text decode show/text1.cod --scroll -o t.txt", "retrace-kit text decode: wrote t.txt ("},
      {"picture decode show/bild.pcm p.png", "retrace-kit picture decode: wrote p.png ("},
      {"picture encode p.png p.pcm", "retrace-kit picture encode: wrote p.pcm ("},
      {"sample decode show/sp.smp s.wav", "retrace-kit sample decode: wrote s.wav ("},
      {"sample encode s.wav s.smp", "retrace-kit sample encode: wrote s.smp ("},
      {"font sheet show/font32.fnt f.png", "retrace-kit font sheet: wrote f.png ("},
      {"font from-sheet f.png f.fnt", "retrace-kit font from-sheet: wrote f.fnt ("},
      {"check show", "retrace-kit check: show: the five files are fine"},
  };
  for (const auto& [arguments, start] : cases) {
    const CommandRun result = run_command(kit, arguments, folder_.path());
    EXPECT_EQ(result.status, 0) << arguments << "\n" << result.err;
    EXPECT_EQ(result.out.rfind(start, 0), 0u) << arguments << ": said '" << result.out << "'";
  }
}

// An extension is the same kind in any case: each of these is written, and in the kind its name
// says (the file's first bytes tell).
TEST_F(CommandLine, AnExtensionIsItsKindInAnyCase) {
  struct Case {
    const char* program;
    std::string arguments;
    const char* file;
    std::string starts_with;
  };
  const std::string run = "--headless --builtin --type n --esc-after 3 ";
  const std::vector<Case> cases = {
      {RETRACE_PLAYER_PATH, run + "--record show.MKV", "show.MKV", "\x1a\x45\xdf\xa3"},
      {RETRACE_PLAYER_PATH, run + "--screenshot 2:shot.PNG", "shot.PNG", "\x89PNG"},
      {RETRACE_PLAYER_PATH, run + "--record-audio heard.WAV", "heard.WAV", "RIFF"},
      {RETRACE_KIT_PATH, "palette colours.GPL", "colours.GPL", "GIMP Palette"},
      {RETRACE_KIT_PATH, "palette swatches.Png", "swatches.Png", "\x89PNG"},
  };
  for (const Case& c : cases) {
    const CommandRun result = run_command(c.program, c.arguments, folder_.path());
    EXPECT_EQ(result.status, 0) << c.arguments << "\n" << result.err;
    EXPECT_EQ(test_support::read_text(folder_ / c.file).rfind(c.starts_with, 0), 0u) << c.file;
  }
}

uint32_t last_traced_frame(const TempFolder& folder, const std::string& trace) {
  std::string bad;
  const auto lines = test_support::parse_trace(folder / trace, bad);
  return lines && !lines->empty() ? lines->back().frame : 0;
}

// --seconds ends the show in the first frame that reaches that much virtual time: twice the
// time is twice the frames on from the same start, and a fraction counts.
TEST_F(CommandLine, SecondsEndTheShowAtThatVirtualTime) {
  for (const char* adapter : {"vga", "ega"}) {
    std::vector<uint32_t> last;
    for (const char* seconds : {"2", "4", "4.5"}) {
      const std::string trace = std::string(adapter) + seconds + ".jsonl";
      const CommandRun result =
          run_command(RETRACE_PLAYER_PATH,
                      std::string("--headless --builtin --type n --adapter ") + adapter +
                          " --seconds " + seconds + " --trace " + trace,
                      folder_.path());
      ASSERT_EQ(result.status, 0) << result.err;
      EXPECT_EQ(result.err, "") << "a run with an end says nothing";
      last.push_back(last_traced_frame(folder_, trace));
    }
    const double rate = std::string(adapter) == "vga" ? 70.086 : 59.92;
    EXPECT_NEAR(last[1] - last[0], 2 * rate, 1.5) << adapter;
    EXPECT_NEAR(last[2] - last[1], 0.5 * rate, 1.5) << adapter;
  }
}

// A run with no end says so at once, and off a terminal (here a file) prints every few seconds
// how far it got and how much it has written; an interrupt then finishes it with a last line,
// ended, and every output in place.
TEST_F(CommandLine, AnEndlessRunSaysSoAndShowsItsProgress) {
  const std::string trace = folder_ / "endless.jsonl";
  const std::string err = folder_ / "err.txt";
  const pid_t pid =
      test_support::start_player({"--headless", "--builtin", "--type", "n", "--trace", trace}, err);
  ASSERT_GT(pid, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(7500));
  ::kill(pid, SIGINT);
  const auto run = test_support::wait_player(pid, err, 60);
  ASSERT_TRUE(run.has_value()) << "the run did not end on the interrupt";
  EXPECT_EQ(run->status, 128 + SIGINT) << run->err;
  const std::vector<std::string> lines = run->err_lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(
      lines[0].rfind("retrace: no --esc-after or --seconds: the show runs until interrupted", 0),
      0u)
      << lines[0];
  std::vector<double> sizes;  // what each line says the trace holds
  for (const std::string& line : lines) {
    if (line.rfind("retrace: frame ", 0) != 0) continue;
    EXPECT_NE(line.find(" s of the show"), std::string::npos) << line;
    EXPECT_NE(line.find("; " + trace + " "), std::string::npos) << line;
    EXPECT_EQ(line.find('\r'), std::string::npos) << "a line for a log, not for a terminal";
    sizes.push_back(progress_size(line, trace));
    EXPECT_GE(sizes.back(), 0) << line;
  }
  ASSERT_GE(sizes.size(), 3u) << "two lines in 7.5 s and the last: " << run->err;
  EXPECT_EQ(run->err.back(), '\n');
  // The sizes are the file's as it grows: more at every line (a trace line a frame), none above
  // what the finished file holds.
  for (size_t i = 1; i < sizes.size(); ++i) EXPECT_GT(sizes[i], sizes[i - 1]) << run->err;
  EXPECT_GT(sizes.front(), 0) << run->err;
  const double finished = static_cast<double>(std::filesystem::file_size(trace));
  EXPECT_LE(sizes.back(), finished * 1.05) << run->err;
  EXPECT_GE(sizes.back(), finished * 0.5) << run->err;
}

}  // namespace
}  // namespace retrace
