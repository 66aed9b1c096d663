// retrace-kit text encode|decode, run as the real program.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/program_run.h"
#include "support/fixture_show.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

using KitRun = retrace::test_support::CommandRun;

using retrace::test_support::read_text;

// Writes markup files into a fresh folder, runs the kit program there and checks its status, its
// messages and the files it leaves. The folder is the program's current one, so tests pass bare
// names and messages quote them back, as in in.txt:3:1.
class TextCommands : public testing::Test {
 protected:
  fs::path file(const std::string& name) const { return folder_ / name; }

  void write(const std::string& name, const std::string& contents) const {
    // Binary mode puts the bytes on disk unchanged, which coded files and exact columns need. The
    // stream is a temporary that closes at the end of the statement, so the file is complete
    // before the program reads it.
    std::ofstream(file(name), std::ios::binary) << contents;
  }

  KitRun kit(const std::string& arguments) const {
    return retrace::test_support::run_command(RETRACE_KIT_PATH, arguments, folder_.path());
  }

  // Everything in the folder, so that a test can tell no output (or temporary) was left behind.
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_.fs_path())) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  retrace::test_support::TempFolder folder_;
};

const std::string scroll_markup =
    "RETRACE PRESENTS A SMALL INTRO, FRAME BY FRAME, ON A PC OF OUR OWN MAKE\n"
    "{pause}AND THIS PART {blank} REPEATS {code 0x5B} ... \n";
// {reveal} follows 59 characters, well past character 20, so this text encodes without the warning
// for a picture never shown.
const std::string wave_markup =
    "Welcome to the wave line, a text that rolls along its path {reveal} and holds{hold} here.\n";

TEST_F(TextCommands, EncodeDecodeEncodeGivesTheSameFile) {
  struct Case {
    const char* flag;
    const std::string& markup;
  };
  for (const Case& c : {Case{"--scroll", scroll_markup}, Case{"--wave", wave_markup}}) {
    SCOPED_TRACE(c.flag);
    write("in.txt", c.markup);
    const KitRun encoded = kit(std::string("text encode in.txt out.cod ") + c.flag);
    ASSERT_EQ(encoded.status, 0) << encoded.err;
    const KitRun decoded = kit(std::string("text decode out.cod ") + c.flag);
    ASSERT_EQ(decoded.status, 0) << decoded.err;
    // The markup has no {end}, so encoding added one. Reading it back must not add a second, or
    // again.cod would differ from out.cod.
    EXPECT_NE(decoded.out.find("{end}"), std::string::npos);
    write("again.txt", decoded.out);
    ASSERT_EQ(kit(std::string("text encode again.txt again.cod ") + c.flag).status, 0);
    EXPECT_EQ(read_text(file("again.cod")), read_text(file("out.cod")));
  }
}

TEST_F(TextCommands, WaveTextWithoutARevealIsWrittenWithAWarning) {
  struct Case {
    const char* name;
    std::string markup;
    bool warns;
  };
  // In the second text {reveal} comes after only 6 characters, before character 20, and so counts
  // as none; in the third it comes after 59.
  const Case cases[] = {
      {"NoReveal", "A wave text that never shows the picture at all, from start to end.\n", true},
      {"RevealOnlyInView", "Early {reveal} but still in view from the start, so it never acts.\n",
       true},
      {"RevealLater", wave_markup, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write("in.txt", c.markup);
    const KitRun run = kit("text encode in.txt out.cod --wave");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(fs::exists(file("out.cod")));
    const std::string warning =
        "retrace-kit text encode: warning: in.txt: no {reveal} from character 20 on: the picture "
        "and the big scroller are never shown";
    // Compares two truths, so a warning where none belongs fails as well as a missing one.
    EXPECT_EQ(run.err.find(warning) != std::string::npos, c.warns) << run.err;
    // Otherwise the file from one case would satisfy the next one's check that out.cod exists.
    fs::remove(file("out.cod"));
  }
  // A scroll text has no reveal to miss.
  write("in.txt", scroll_markup);
  const KitRun scroll = kit("text encode in.txt out.cod --scroll");
  EXPECT_EQ(scroll.err.find("{reveal}"), std::string::npos) << scroll.err;
}

TEST_F(TextCommands, DecodePrintsTheKindsMarkup) {
  write("in.txt", wave_markup);
  ASSERT_EQ(kit("text encode in.txt out.cod --wave").status, 0);
  const KitRun decoded = kit("text decode --wave out.cod -o back.txt");
  ASSERT_EQ(decoded.status, 0) << decoded.err;
  // With -o the text goes to the file and standard output carries this report; the part after the
  // bracket is left open.
  EXPECT_EQ(decoded.out.rfind("retrace-kit text decode: wrote back.txt (", 0), 0u) << decoded.out;
  // The player's own first blank is not printed; the text comes back as written, broken into
  // lines at a space.
  EXPECT_EQ(read_text(file("back.txt")),
            "Welcome to the wave line, a text that rolls along its path {reveal} and holds{hold}\n"
            "here.{end}\n");
}

TEST_F(TextCommands, WarningsDoNotFail) {
  write("in.txt", scroll_markup + "lower case\n");
  const KitRun run = kit("text encode in.txt out.cod --scroll");
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.err.find("in.txt:3:1: warning: 'l' is lower case"), std::string::npos) << run.err;
  EXPECT_TRUE(fs::exists(file("out.cod")));
}

TEST_F(TextCommands, RefusedTextLeavesNoFile) {
  write("long.txt", std::string(3299, 'X'));
  const KitRun run = kit("text encode long.txt out.cod --wave");
  EXPECT_EQ(run.status, 1);
  // 3300 - 3249 = 51 characters too many. The whole of standard error is compared, so a refused
  // text must not also bring the warning about its lacking {reveal}.
  EXPECT_EQ(run.err,
            "retrace-kit text encode: long.txt: error: wave text ends at offset 3300, past 3249: "
            "shorten it by 51 "
            "characters\n");
  EXPECT_EQ(files(), std::vector<std::string>{"long.txt"});
}

TEST_F(TextCommands, MarkupProblemsNameLineAndColumn) {
  // The tab counts as one column: A is 1, the tab 2, B 3, the space 4 and the brace 5. Both
  // mistakes have to be reported in one run.
  write("bad.txt", "FIRST LINE\nA\tB {stop}\n");
  const KitRun run = kit("text encode bad.txt out.cod --scroll");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("bad.txt:2:2: error: a tab"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("bad.txt:2:5: error: unknown markup {stop}"), std::string::npos)
      << run.err;
  EXPECT_EQ(files(), std::vector<std::string>{"bad.txt"});
}

TEST_F(TextCommands, FailuresAndUsageErrors) {
  write("in.txt", scroll_markup);
  EXPECT_EQ(kit("text encode missing.txt out.cod --scroll").status, 1);
  EXPECT_EQ(kit("text decode missing.cod --wave").status, 1);
  EXPECT_EQ(kit("text encode in.txt no-such-folder/out.cod --scroll").status, 1);
  // The kind has to be given, and only one of the two. These checks ask just for a status other
  // than 0.
  EXPECT_NE(kit("text encode in.txt out.cod").status, 0);
  EXPECT_NE(kit("text encode in.txt out.cod --scroll --wave").status, 0);
  EXPECT_EQ(files(), std::vector<std::string>{"in.txt"});
}

TEST_F(TextCommands, DecodeRefusesAFileWithNoEnd) {
  // Coded by the test's own helper, since text encode would add an end itself: 6400 letters and no
  // end code.
  const std::vector<uint8_t> bytes =
      retrace::test_support::encode_text(std::vector<uint8_t>(6400, 'A'));
  write("endless.cod", std::string(bytes.begin(), bytes.end()));
  const KitRun run = kit("text decode endless.cod --scroll -o out.txt");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("no byte decodes to the end code"), std::string::npos) << run.err;
  EXPECT_TRUE(run.out.empty());
  EXPECT_EQ(files(), std::vector<std::string>{"endless.cod"});
}

TEST_F(TextCommands, HelpListsTheMarkup) {
  for (const char* command : {"encode", "decode"}) {
    const KitRun run = kit(std::string("text ") + command + " --help");
    EXPECT_EQ(run.status, 0);
    for (const char* markup : {"{end}", "{pause}", "{hold}", "{blank}", "{reveal}", "{code N}",
                               "{{", "--scroll", "--wave"}) {
      EXPECT_NE(run.out.find(markup), std::string::npos) << command << " lacks " << markup;
    }
  }
}

}  // namespace
