// The built-in show as the binaries carry it: `retrace` plays it with no files around, its
// reveal comes early, `retrace-kit export-builtin` hands out exactly its bytes and `check`
// judges a folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "app/common/builtin_show.h"
#include "kit/sample_file.h"
#include "program/text_encoding.h"
#include "support/program_run.h"
#include "support/fixture_show.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace retrace;
using Bytes = std::vector<uint8_t>;

using ProgramRun = test_support::CommandRun;

using test_support::read_bytes;
using test_support::read_text;

class BuiltinShow : public testing::Test {
 protected:
  // Runs `program arguments` with the test's folder as the working directory.
  ProgramRun run(const char* program, const std::string& arguments) const {
    return test_support::run_command(program, arguments, folder_.path());
  }
  ProgramRun kit(const std::string& arguments) const { return run(RETRACE_KIT_PATH, arguments); }
  ProgramRun player(const std::string& arguments) const {
    return run(RETRACE_PLAYER_PATH, arguments);
  }

  // The first frame of a trace whose plane_enable is 15, or 0 when there is none.
  static int reveal_frame(const std::string& trace) {
    std::istringstream lines(trace);
    for (std::string line; std::getline(lines, line);) {
      if (line.find("\"plane_enable\": 15}") == std::string::npos) continue;
      const size_t number = line.find_first_of("0123456789");
      return number == std::string::npos ? 0 : std::stoi(line.substr(number));
    }
    return 0;
  }

  test_support::TempFolder folder_;
};

// The reveal shows the picture and the big letters within the first 15 seconds (1052 frames of
// about 70.086 Hz), both with --builtin and when the player falls back on the built-in show in a
// folder without show files.
TEST_F(BuiltinShow, PlaysWithNoFilesAroundAndRevealsEarly) {
  struct Case {
    const char* name;
    const char* arguments;
  };
  for (const Case& c : {Case{"--builtin", "--builtin"}, Case{"fallback", ""}}) {
    SCOPED_TRACE(c.name);
    const ProgramRun run = player(std::string("--headless ") + c.arguments +
                                  " --type n --esc-after 600 --trace trace.jsonl");
    EXPECT_EQ(run.status, 0) << run.err;
    const int frame = reveal_frame(read_text(folder_ / "trace.jsonl"));
    EXPECT_GT(frame, 0) << "no reveal in 600 frames";
    EXPECT_LT(frame, 1052);
    if (c.arguments[0] == 0) {
      EXPECT_NE(run.err.find("built-in show"), std::string::npos) << run.err;
    }
    fs::remove(folder_ / "trace.jsonl");
  }
}

TEST_F(BuiltinShow, ExportWritesTheEmbeddedBytes) {
  const ProgramRun run = kit("export-builtin new/show");
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<BuiltinFile> files = builtin_show_files();
  ASSERT_EQ(files.size(), 5u);
  size_t in_folder = 0;
  for (const auto& entry : fs::directory_iterator(folder_ / "new/show")) {
    (void)entry;
    ++in_folder;
  }
  EXPECT_EQ(in_folder, files.size());
  for (const BuiltinFile& file : files) {
    EXPECT_EQ(read_bytes(folder_.fs_path() / "new/show" / file.name), file.bytes) << file.name;
  }
  // What export-builtin hands out passes the check, warnings and all.
  const ProgramRun check = kit("check new/show");
  EXPECT_EQ(check.status, 0);
  EXPECT_EQ(check.out, "retrace-kit check: new/show: the five files are fine\n");
}

TEST_F(BuiltinShow, ExportOverwritesOnlyWithForce) {
  fs::create_directory(folder_ / "mine");
  std::ofstream(folder_ / "mine/TEXT1.COD") << "my own";
  const ProgramRun refused = kit("export-builtin mine");
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("already holds TEXT1.COD; pass --force"), std::string::npos)
      << refused.err;
  EXPECT_EQ(read_text(folder_ / "mine/TEXT1.COD"), "my own");
  EXPECT_FALSE(fs::exists(folder_ / "mine/font32.fnt")) << "a refusal writes nothing";

  const ProgramRun forced = kit("export-builtin --force mine");
  ASSERT_EQ(forced.status, 0) << forced.err;
  // The file already there is the one overwritten, so only one answers to the name.
  EXPECT_FALSE(fs::exists(folder_ / "mine/text1.cod"));
  for (const BuiltinFile& file : builtin_show_files()) {
    if (file.name == "text1.cod") {
      EXPECT_EQ(read_bytes(folder_ / "mine/TEXT1.COD"), file.bytes);
    }
  }
}

TEST_F(BuiltinShow, ExportRefusesAFolderThatIsAFile) {
  std::ofstream(folder_ / "taken") << "x";
  const ProgramRun run = kit("export-builtin taken");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("cannot make the folder taken"), std::string::npos) << run.err;
}

TEST_F(BuiltinShow, CheckPrintsALinePerFindingAndFailsOnErrors) {
  ASSERT_EQ(kit("export-builtin show").status, 0);
  // A wave text whose end stands at offset 3300; a sample with a surplus, which only warns.
  std::vector<uint8_t> codes(3299, 'w');  // offsets 1..3299, the reveal at 30
  codes[30 - 1] = 2;
  codes.push_back(0);
  const std::vector<uint8_t> stored = test_support::encode_text(codes, 1);
  std::string wave(1, ' ');
  wave.append(stored.begin(), stored.end());
  std::ofstream(folder_ / "show/text2.cod", std::ios::binary) << wave;
  std::ofstream(folder_ / "show/sp.smp", std::ios::binary | std::ios::app) << std::string(4, 'x');

  const ProgramRun run = kit("check show");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out,
            "retrace-kit check: text2.cod: error: wave text ends at offset 3300, past 3249: "
            "shorten it by 51 characters\n"
            "retrace-kit check: sp.smp: warning: is 155968 bytes; the player never plays beyond "
            "its first 155964, so the last 4 bytes are dropped: cut the sound to fit (`sample "
            "encode --cut`)\n"
            "retrace-kit check: show: 1 error, 1 warning\n");

  fs::remove(folder_ / "show/text2.cod");
  const ProgramRun without_wave = kit("check show");
  EXPECT_EQ(without_wave.status, 1) << "a missing wave text is an error";
  EXPECT_NE(without_wave.out.find("text2.cod: error: missing"), std::string::npos);

  EXPECT_EQ(kit("check no-such-folder").status, 1);
}

// The sample is laid out for the player's loop: its 32 unfilled bytes of every later pass
// (file bytes 131039..131070 of the play order) lie where the level has glided to the top, next
// to the held-low line, and the return from byte 155931 to byte 268 is no jump.
TEST_F(BuiltinShow, SampleLoopsWhereTheLevelGlides) {
  Bytes sample;
  for (const BuiltinFile& file : builtin_show_files()) {
    if (file.name == "sp.smp") sample = file.bytes;
  }
  ASSERT_EQ(sample.size(), kit::sample_file_capacity);
  EXPECT_GE(sample[131038], 250);
  EXPECT_GE(sample[131070], 250);
  int largest_step = 0;
  for (size_t i = 269; i < 65000; ++i)
    largest_step = std::max(largest_step, std::abs(sample[i] - sample[i - 1]));
  EXPECT_LE(std::abs(sample[268] - sample[155931]), largest_step / 4);
  // And it is music, not a held level: a fair share of the 64 pulse widths is used.
  std::vector<bool> widths(64);
  for (uint8_t s : sample) widths[s >> 2] = true;
  EXPECT_GE(std::count(widths.begin(), widths.end(), true), 48);
}

}  // namespace
