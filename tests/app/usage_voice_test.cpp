// How both programs say a usage mistake: one line in their own words, naming what was meant or
// what is allowed, then the pointer to the command's --help, and status 2. Numbers that are not
// numbers, frames past what a run can reach and empty file names are mistakes of the same kind.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/program_run.h"
#include "support/temp_folder.h"

namespace retrace {
namespace {

using test_support::CommandRun;
using test_support::run_command;
using test_support::TempFolder;

// One wrong command line and the words it must bring. The arguments and the expected words are
// strings, not literals, because some tests build them from a shared beginning or ending.
struct MistakeCase {
  const char* program;
  std::string arguments;
  std::string command;  // the name the lines start with
  std::string said;     // the error line after "COMMAND: error: "
};

// getline() drops the newline, so a closing one adds no empty line; a blank line in the middle is
// kept as an empty string, and an empty text gives no lines.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Runs either program with a mistaken command line and compares all it prints. SetUp() lays out
// three entries that the cases name. Other names in them, such as sp.smp and f.ttf, do not exist,
// so those cases pass only if the usage mistake is reported ahead of the absent file.
class UsageVoice : public testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(folder_ / "scroll.txt") << "HELLO\n";
    // A plain file for the case where --data wants a folder.
    std::ofstream(folder_ / "plain-file") << "x";
    std::filesystem::create_directory(folder_.fs_path() / "show");
  }

  // Each case: status 2, nothing on standard output, the error line and the --help pointer.
  void expect_said(const std::vector<MistakeCase>& cases) {
    for (const MistakeCase& c : cases) {
      const CommandRun result = run_command(c.program, c.arguments, folder_.path());
      EXPECT_EQ(result.status, 2) << c.arguments << "\n" << result.err;
      EXPECT_EQ(result.out, "") << c.arguments;
      const std::vector<std::string> lines = lines_of(result.err);
      // With the command retrace and the words "unknown option --frobnicate", the lines are
      // "retrace: error: unknown option --frobnicate" and "retrace: run 'retrace --help' for the
      // options". A third line, or a second mistake reported after the first, fails the
      // comparison.
      const std::vector<std::string> expected = {
          c.command + ": error: " + c.said,
          c.command + ": run '" + c.command + " --help' for the options"};
      EXPECT_EQ(lines, expected) << c.arguments;
    }
  }

  TempFolder folder_;
};

const char* const player = RETRACE_PLAYER_PATH;
const char* const kit = RETRACE_KIT_PATH;

TEST_F(UsageVoice, EachMistakeIsSaidInOurWords) {
  // The wording follows the kind of mistake. A number outside the range is repeated bare, as in
  // "not 17", while a word that is no number is quoted and the message adds "a whole number". A
  // near miss such as --hedless gets a suggestion, --frobnicate gets none. In --adaptor=ega only
  // the part before the equals sign is named, and the -5 after --esc-after is read as its value,
  // not as an option.
  expect_said({
      // Unknown options, with the nearest real one when it is a slip away; stray words.
      {player, "--adaptor ega", "retrace", "unknown option --adaptor; did you mean --adapter?"},
      {player, "--adaptor=ega", "retrace", "unknown option --adaptor; did you mean --adapter?"},
      {player, "--hedless --builtin", "retrace",
       "unknown option --hedless; did you mean --headless?"},
      {player, "--frobnicate", "retrace", "unknown option --frobnicate"},
      {player, "show", "retrace", "unexpected argument 'show': retrace takes options only"},
      {kit, "text encode scroll.txt out.cod --scrol", "retrace-kit text encode",
       "unknown option --scrol; did you mean --scroll?"},
      {kit, "sample decode sp.smp --as-plyed a.wav", "retrace-kit sample decode",
       "unknown option --as-plyed; did you mean --as-played?"},
      {kit, "text encode scroll.txt a.cod b.cod --scroll", "retrace-kit text encode",
       "unexpected argument 'b.cod': text encode takes IN.txt OUT.cod and options"},
      {kit, "--frobnicate", "retrace-kit", "unknown option --frobnicate"},
      // Commands: the missing or unknown one is said with the list.
      {kit, "bogus", "retrace-kit",
       "'bogus' is not a command; the commands are: text, font, picture, sample, check, "
       "palette, preview, export-builtin, web"},
      {kit, "font shet", "retrace-kit font",
       "'shet' is not a command; did you mean sheet? The commands are: build, sheet, "
       "from-sheet"},
      {kit, "picture", "retrace-kit picture", "a command is needed: encode, decode"},
      // Choices, missing and doubled.
      {kit, "text encode scroll.txt out.cod", "retrace-kit text encode",
       "choose --scroll or --wave"},
      {kit, "text encode scroll.txt out.cod --scroll --wave", "retrace-kit text encode",
       "choose one of --scroll or --wave, not more"},
      {player, "--adapter cga", "retrace", "--adapter must be vga or ega, not 'cga'"},
      {player, "--renderer opengl", "retrace",
       "--renderer must be auto, gpu or software, not 'opengl'"},
      {kit, "sample decode sp.smp out.wav --bits 24", "retrace-kit sample decode",
       "--bits must be 8 or 16, not '24'"},
      {kit, "font build f.ttf out.fnt --scheme glow", "retrace-kit font build",
       "--scheme must be gradient, outline or shadow, not 'glow'"},
      // Ranges in the numbers people use.
      {player, "--scale 17", "retrace", "--scale must be 1 to 16, not 17"},
      {player, "--scale big", "retrace", "--scale must be a whole number 1 to 16, not 'big'"},
      {player, "--esc-after 0", "retrace", "--esc-after must be at least 1, not 0"},
      {player, "--esc-after -5", "retrace", "--esc-after must be at least 1, not -5"},
      {player, "--seconds -1", "retrace", "--seconds must be above 0, not -1"},
      {kit, "preview show out.png --frame 0", "retrace-kit preview",
       "--frame must be at least 1, not 0"},
      {kit, "sample decode sp.smp --as-played a.wav --seconds 601", "retrace-kit sample decode",
       "--seconds must be 0.01 to 600, not 601"},
      {kit, "font build f.ttf out.fnt --margin 7", "retrace-kit font build",
       "--margin must be 0 to 6, not 7"},
      // What a value or another option is missing.
      {player, "--adapter", "retrace", "--adapter needs a value: vga|ega"},
      {player, "--watch", "retrace", "--watch needs --data"},
      {player, "--builtin --data show", "retrace",
       "--data and --builtin do not go together; give one of them"},
      {player, "--data nowhere", "retrace", "--data must be a folder; there is no nowhere"},
      {player, "--data plain-file", "retrace", "--data must be a folder; plain-file is a file"},
      {kit, "text encode scroll.txt --scroll", "retrace-kit text encode",
       "missing OUT.cod: the file to write"},
      {kit, "web", "retrace-kit web", "missing DIR: the show folder"},
  });
}

TEST_F(UsageVoice, NumbersThatAreNotNumbersAreRefused) {
  // These options are valid on their own, so the value that follows is the only mistake in the
  // line.
  const std::string run = "--headless --builtin --type n ";
  // The C function strtod() takes nan, inf, -infinity and 0x1p4 (which is 16) as numbers, so a
  // parser that leaned on it alone would let them through, and a comparison with nan is false
  // whichever limit is tested. Each has to be refused as no number at all.
  expect_said({
      {player, run + "--seconds nan", "retrace", "--seconds must be a number above 0, not 'nan'"},
      {player, run + "--seconds inf", "retrace", "--seconds must be a number above 0, not 'inf'"},
      {player, run + "--seconds -infinity", "retrace",
       "--seconds must be a number above 0, not '-infinity'"},
      {player, run + "--seconds 0x1p4", "retrace",
       "--seconds must be a number above 0, not '0x1p4'"},
      {kit, "sample decode sp.smp --as-played a.wav --seconds nan", "retrace-kit sample decode",
       "--seconds must be a number 0.01 to 600, not 'nan'"},
      {kit, "sample decode sp.smp --as-played a.wav --seconds INF", "retrace-kit sample decode",
       "--seconds must be a number 0.01 to 600, not 'INF'"},
      // Whole numbers are decimal: no hexadecimal, and a leading zero is no octal.
      {player, run + "--esc-after 0x10", "retrace",
       "--esc-after must be a whole number at least 1, not '0x10'"},
      {player, run + "--esc-after 2.5", "retrace",
       "--esc-after must be a whole number at least 1, not '2.5'"},
  });
  // "010" is ten frames, as written, not eight.
  for (const char* frames : {"010", "10"}) {
    // Each run writes a trace under its own name, 010.jsonl and 10.jsonl. Read as octal, 010 would
    // mean 8 frames and the traces would differ.
    const CommandRun run_to = run_command(
        player, run + "--esc-after " + frames + " --trace " + frames + ".jsonl", folder_.path());
    EXPECT_EQ(run_to.status, 0) << run_to.err;
  }
  const std::string ten = test_support::read_text(folder_ / "10.jsonl");
  // Without this, two traces that are both empty would compare as equal and prove nothing.
  EXPECT_FALSE(ten.empty());
  EXPECT_EQ(test_support::read_text(folder_ / "010.jsonl"), ten);
}

TEST_F(UsageVoice, FramesAreHeldToWhatARunCanReach) {
  // The longest run on each adapter, as the virtual clock can count it.
  const std::string vga_most = "a run reaches frame 86080808 at the most (about 14 days of show)";
  // Both limits come to about 14 days, yet this one is about one and a half times the other: the
  // frames of ega are that much shorter.
  const std::string ega_most = "a run reaches frame 129403699 at the most (about 14 days of show)";
  // The limits are tested from just above: 86080809 is refused for vga and 129403700 for ega, each
  // one past the most. A line without --adapter gets the vga limit. For --dump-vram the message
  // repeats the frame, not the file name after the colon.
  expect_said({
      {player, "--headless --builtin --esc-after 99999999999", "retrace",
       "--esc-after 99999999999: " + vga_most},
      {player, "--headless --builtin --dump-vram 4294967295:v.bin", "retrace",
       "--dump-vram 4294967295: " + vga_most},
      {kit, "preview show out.png --frame 4294967295", "retrace-kit preview",
       "--frame 4294967295: " + vga_most},
      {kit, "preview show out.png --frame 99999999999999999999", "retrace-kit preview",
       "--frame must be at least 1, not 99999999999999999999"},
      {kit, "preview show out.png --frame 86080809", "retrace-kit preview",
       "--frame 86080809: " + vga_most},
      {kit, "preview show out.png --frame 129403700 --adapter ega", "retrace-kit preview",
       "--frame 129403700: " + ega_most},
  });
}

TEST_F(UsageVoice, AnEmptyFileNameIsNoFile) {
  // A complete, short run, so that the empty name is the only mistake.
  const std::string run = "--headless --builtin --type n --esc-after 3 ";
  // The quotes reach the program as an empty argument. An option is named by its long form, so -o
  // is reported as --output; a plain argument is named by its placeholder, such as IN.pcm or
  // OUT.wav.
  expect_said({
      {player, run + "--trace ''", "retrace", "--trace must be a file name, not an empty one"},
      {player, run + "--trace-ports ''", "retrace",
       "--trace-ports must be a file name, not an empty one"},
      {player, run + "--record ''", "retrace", "--record must be a file name, not an empty one"},
      {player, run + "--record-audio ''", "retrace",
       "--record-audio must be a file name, not an empty one"},
      {player, run + "--rom-font ''", "retrace",
       "--rom-font must be a file name, not an empty one"},
      {player, "--data ''", "retrace", "--data must be a folder, not an empty name"},
      {kit, "text decode scroll.cod --scroll -o ''", "retrace-kit text decode",
       "--output must be a file name, not an empty one"},
      {kit, "picture decode '' out.png", "retrace-kit picture decode",
       "IN.pcm must be a file name, not an empty one"},
      {kit, "picture encode in.png ''", "retrace-kit picture encode",
       "OUT.pcm must be a file name, not an empty one"},
      {kit, "picture encode in.png out.pcm --coded ''", "retrace-kit picture encode",
       "--coded must be a file name, not an empty one"},
      {kit, "sample decode sp.smp '' --as-played", "retrace-kit sample decode",
       "OUT.wav must be a file name, not an empty one"},
      {kit, "preview show ''", "retrace-kit preview",
       "OUT.png must be a file name, not an empty one"},
      {kit, "check ''", "retrace-kit check", "DIR must be a file name, not an empty one"},
  });
  // Nothing was written in place of the empty names.
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(folder_.fs_path()))
    left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  // Just what SetUp() made: a refused run must not leave its other output either, such as out.pcm
  // beside an empty --coded.
  EXPECT_EQ(left, (std::vector<std::string>{"plain-file", "scroll.txt", "show"}));
}

// Every line a kit command prints names the command, and what goes wrong says error:.
TEST_F(UsageVoice, EveryKitLineNamesItsCommand) {
  // scroll.txt exists and missing.txt does not, so the same command's prefix is tested on a
  // finished run and on a failed one.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"web show page.html", "retrace-kit web: "},
      {"check show", "retrace-kit check: "},
      {"text encode scroll.txt out.cod --scroll", "retrace-kit text encode: "},
      {"text encode missing.txt out.cod --scroll", "retrace-kit text encode: "},
  };
  for (const auto& [arguments, prefix] : cases) {
    const CommandRun result = run_command(kit, arguments, folder_.path());
    // Both streams are held to the same rule, so they are joined. This counts on standard output
    // ending in a newline, or its last line would run into the first error.
    const std::vector<std::string> lines = lines_of(result.out + result.err);
    // A command that printed nothing would pass the loop below unseen.
    EXPECT_FALSE(lines.empty()) << arguments;
    for (const std::string& line : lines)
      EXPECT_EQ(line.rfind(prefix, 0), 0u) << arguments << ": " << line;
    // A run that succeeds, with or without warnings, needs no "error:" line; a failing status
    // does.
    if (result.status != 0) {
      EXPECT_NE((result.out + result.err).find(": error: "), std::string::npos) << arguments;
    }
  }
}

}  // namespace
}  // namespace retrace
