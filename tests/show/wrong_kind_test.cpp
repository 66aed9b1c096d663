// Files of the wrong kind given to the kit and the player: the kit refuses them before any work,
// naming their kind, and writes nothing; the player warns once per data file and plays on.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kit/tiny_truetype.h"
#include "support/program_run.h"
#include "support/temp_folder.h"

namespace retrace::test_support {
namespace {

namespace fs = std::filesystem;

// One input of the wrong kind. The same name is used to create the file, to fill the command line
// and to look for it in the error text.
struct Fixture {
  const char* file;
  const char* kind;  // as the refusal names it
  // A std::string built with an explicit length, because several of the headers contain zero
  // bytes.
  std::string bytes;
};

// The image and sound entries are only opening bytes, not whole files, so a command has to
// recognise them from their start. The lengths 16, 16 and 11 count the embedded zeros; without
// them the PNG string would end after its first 8 bytes.
std::vector<Fixture> fixtures() {
  const std::vector<uint8_t> font = tiny_truetype_font();
  return {
      {"sheet.png", "is a PNG image", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)},
      {"voice.wav", "is a WAV sound", std::string("RIFF\x24\0\0\0WAVEfmt ", 16)},
      {"letters.ttf", "is a TrueType/OpenType font", std::string(font.begin(), font.end())},
      {"photo.jpg", "is a JPEG image", std::string("\xFF\xD8\xFF\xE0\0\x10JFIF\0", 11)},
      {"notes.txt", "is plain text", "SOME WORDS TYPED IN A PLAIN EDITOR, NOT CODED AT ALL\n"},
  };
}

// Binary mode keeps the \r and \n bytes of the headers as they are. The temporary stream closes at
// the end of the statement, so the file is complete before a command is run on it. An existing
// file is replaced, but a missing folder is not created.
void write(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Nine commands meet five fixtures; five of the commands each skip the one kind they accept, which
// leaves 45 - 5 = 40 refusals.
TEST(WrongKindInputs, EveryDecoderAndConverterRefusesAFileOfAnotherKind) {
  struct Command {
    const char* line;     // {in} is the input
    const char* output;   // what it would write
    const char* accepts;  // the fixture of the kind it reads, or none
  };
  const Command commands[] = {
      {"text encode {in} out.cod --scroll", "out.cod", "notes.txt"},
      {"text decode {in} --wave -o out.txt", "out.txt", nullptr},
      {"font build {in} out.fnt", "out.fnt", "letters.ttf"},
      {"font sheet {in} out.png", "out.png", nullptr},
      {"font from-sheet {in} out.fnt", "out.fnt", "sheet.png"},
      {"picture encode {in} out.pcm", "out.pcm", "sheet.png"},
      {"picture decode {in} out.png", "out.png", nullptr},
      {"sample encode {in} out.smp", "out.smp", "voice.wav"},
      {"sample decode {in} out.wav", "out.wav", nullptr},
  };
  // All runs share this folder, so an output left by one command would also fail later checks for
  // the same name.
  TempFolder folder;
  for (const Fixture& fixture : fixtures()) write(folder.fs_path() / fixture.file, fixture.bytes);
  for (const Command& command : commands) {
    for (const Fixture& fixture : fixtures()) {
      // The null test must come first: building a std::string from a null pointer is undefined.
      if (command.accepts && std::string(command.accepts) == fixture.file) continue;
      std::string line = command.line;
      // 4 is the length of "{in}": "font sheet {in} out.png" becomes "font sheet voice.wav
      // out.png".
      line.replace(line.find("{in}"), 4, fixture.file);
      SCOPED_TRACE(line);
      const CommandRun run = run_command(RETRACE_KIT_PATH, line, folder.path());
      EXPECT_EQ(run.status, 1) << run.err;
      // Joined, this reads for example ": error: voice.wav is a WAV sound", so the name must
      // follow the error prefix directly.
      EXPECT_NE(run.err.find(std::string(": error: ") + fixture.file + " " + fixture.kind),
                std::string::npos)
          << run.err;
      EXPECT_FALSE(fs::exists(folder.fs_path() / command.output));
      // The file read is left as it was.
      EXPECT_EQ(read_text(folder / fixture.file), fixture.bytes);
    }
  }
}

TEST(WrongKindInputs, TheRefusalSaysWhichCommandConvertsTheFile) {
  TempFolder folder;
  for (const Fixture& fixture : fixtures()) write(folder.fs_path() / fixture.file, fixture.bytes);
  // Where a text ends in a newline, it pins the end of the message too. The JPEG has no command to
  // suggest, so its advice is to save it as a PNG first.
  const struct {
    const char* line;
    const char* says;
  } cases[] = {
      {"font sheet sheet.png out.png",
       "retrace-kit font sheet: error: sheet.png is a PNG image, not a big font file; to make one "
       "from it: retrace-kit font from-sheet sheet.png font32.fnt\n"},
      {"picture encode voice.wav out.pcm",
       "retrace-kit picture encode: error: voice.wav is a WAV sound, not a PNG image; to make a "
       "sample file from it: retrace-kit sample encode voice.wav sp.smp\n"},
      {"sample decode letters.ttf out.wav",
       "to make a big font file from it: retrace-kit font build letters.ttf font32.fnt\n"},
      {"text decode notes.txt --wave",
       "to make one from it: retrace-kit text encode notes.txt text2.cod --wave\n"},
      {"font from-sheet photo.jpg out.fnt", "not a PNG image; save it as a PNG image first\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const CommandRun run = run_command(RETRACE_KIT_PATH, c.line, folder.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
  }
}

// A show folder of copied-in files under the show's names.
class ForeignShow : public testing::Test {
 protected:
  // The export has to come first, since it creates the folder that the writes below need; they
  // then replace its five data files. If it fails, GoogleTest skips the test body.
  void SetUp() override {
    ASSERT_EQ(run_command(RETRACE_KIT_PATH, "export-builtin show", folder_.path()).status, 0);
    const fs::path show = folder_.fs_path() / "show";
    const std::vector<uint8_t> font = tiny_truetype_font();
    write(show / "font32.fnt", std::string(font.begin(), font.end()));
    write(show / "text1.cod", "MY SCROLL TEXT, TYPED IN A PLAIN EDITOR AND COPIED IN\n");
    write(show / "text2.cod", "My wave text, typed in a plain editor and copied in.\n");
    write(show / "bild.pcm",
          std::string("\xFF\xD8\xFF\xE0\0\x10JFIF\0", 11) + std::string(3000, '\x42'));
    // 6 header bytes, the zero among them, then filler: 20006 bytes in all.
    write(show / "sp.smp", std::string("OggS\0\2", 6) + std::string(20000, '\x80'));
  }

  TempFolder folder_;
};

// The sound question is answered n, yet the sample file's warning is expected as well. Exit status
// 0 shows that foreign bytes do not stop the run.
TEST_F(ForeignShow, ThePlayerWarnsOncePerFileAndPlaysTheBytes) {
  const CommandRun run = run_command(
      RETRACE_PLAYER_PATH, "--headless --data show --type n --esc-after 50", folder_.path());
  EXPECT_EQ(run.status, 0) << run.err;
  const char* lines[] = {
      "retrace: warning: show/font32.fnt is a TrueType/OpenType font, not a big font file; see "
      "retrace-kit check show\n",
      "retrace: warning: show/text1.cod is plain text, not a scroll text; see retrace-kit "
      "check show\n",
      "retrace: warning: show/text2.cod is plain text, not a wave text; see retrace-kit "
      "check show\n",
      "retrace: warning: show/bild.pcm is a JPEG image, not a picture file; see retrace-kit check "
      "show\n",
      "retrace: warning: show/sp.smp is an Ogg sound, not a sample file; see retrace-kit check "
      "show\n",
  };
  for (const char* line : lines) {
    const size_t at = run.err.find(line);
    EXPECT_NE(at, std::string::npos) << line << " in:\n" << run.err;
    // Searching from one past the first match finds a repeat. If there was no match, npos + 1
    // wraps to 0 and this search finds nothing either, so only the check above fails.
    EXPECT_EQ(run.err.find(line, at + 1), std::string::npos) << "said twice: " << line;
  }
}

// All five files are foreign, but the text right after the error prefix must be about the picture.
TEST_F(ForeignShow, PreviewRefusesItAndWritesNothing) {
  const CommandRun run = run_command(RETRACE_KIT_PATH, "preview show out.png", folder_.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("retrace-kit preview: error: show/bild.pcm is a JPEG image, not a "
                         "picture file"),
            std::string::npos)
      << run.err;
  EXPECT_FALSE(fs::exists(folder_.fs_path() / "out.png"));
}

// The counterpart of the player test above: the same command on an untouched export, so the
// warnings there come from the replaced contents. It stays outside ForeignShow, whose SetUp would
// overwrite the files.
TEST(GoodShow, PlaysWithoutAWarning) {
  TempFolder folder;
  ASSERT_EQ(run_command(RETRACE_KIT_PATH, "export-builtin show", folder.path()).status, 0);
  const CommandRun run = run_command(
      RETRACE_PLAYER_PATH, "--headless --data show --type n --esc-after 50", folder.path());
  EXPECT_EQ(run.status, 0);
  // Looks for the bare word, so a warning of any wording fails.
  EXPECT_EQ(run.err.find("warning"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace retrace::test_support
