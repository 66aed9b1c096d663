// The slips that would destroy a user's own work: an output named like one of the command's
// inputs, the two names of a converter given in the wrong order, an output dropped into the show
// being played or previewed, an output that is an input under another name (a hard link, a
// symbolic link). Every writing command of both programs refuses each as a usage error before
// it does anything: every file in the folder is as it was, and nothing new is there, not even a
// temporary.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "kit/tiny_truetype.h"
#include "support/program_run.h"
#include "support/temp_folder.h"

namespace retrace {
namespace {

namespace fs = std::filesystem;
using test_support::read_text;
using test_support::run_command;
using test_support::TempFolder;

// Every entry under `root`, by its path from there: a file's bytes, a link's target, a folder.
std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = fs::relative(entry.path(), root).string();
    if (entry.is_symlink()) {
      entries[name] = "link to " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_directory()) {
      entries[name] = "folder";
    } else {
      entries[name] = read_text(entry.path().string());
    }
  }
  return entries;
}

// A show folder and the files an author has beside it: a picture, a font sheet, a scroll text, a
// sound, a TrueType font, the player's character patterns, and links to some of them.
class Workspace {
 public:
  Workspace() {
    kit("export-builtin show");
    kit("picture decode show/bild.pcm p.png");
    kit("font sheet show/font32.fnt sheet.png");
    kit("sample decode show/sp.smp tune.wav");
    fs::copy_file(folder_ / "show/bild.pcm", folder_ / "bild.pcm");
    fs::copy_file(folder_ / "show/sp.smp", folder_ / "sp.smp");
    std::ofstream(folder_ / "scroll.txt") << std::string(80, 'A') << "\n";
    const std::vector<uint8_t> font = test_support::tiny_truetype_font();
    std::ofstream(folder_ / "font.ttf", std::ios::binary)
        .write(reinterpret_cast<const char*>(font.data()),
               static_cast<std::streamsize>(font.size()));
    std::ofstream(folder_ / "rom.bin", std::ios::binary) << std::string(1024, '\x3c');
    // Other names of files that are read.
    fs::create_hard_link(folder_ / "bild.pcm", folder_ / "hard.png");
    fs::create_symlink("bild.pcm", folder_ / "soft.png");
    fs::create_symlink("show/bild.pcm", folder_ / "into-show.png");
    fs::create_hard_link(folder_ / "show/text1.cod", folder_ / "page.html");
    fs::create_symlink("show/text1.cod", folder_ / "trace.jsonl");
    fs::create_hard_link(folder_ / "show/bild.pcm", folder_ / "shot.png");
    // A folder where two of the show's names are one file.
    fs::create_directory(folder_ / "linked");
    std::ofstream(folder_ / "linked/sp.smp") << "mine";
    fs::create_symlink("sp.smp", folder_ / "linked/font32.fnt");
  }

  const TempFolder& folder() const { return folder_; }

 private:
  void kit(const std::string& arguments) {
    const auto run = run_command(RETRACE_KIT_PATH, arguments, folder_.path());
    if (run.status != 0) ADD_FAILURE() << arguments << ": " << run.err;
  }
  TempFolder folder_;
};

struct Slip {
  const char* program;
  const char* arguments;
  const char* folder;  // where it runs, from the workspace
  const char* says;    // a part of what it says on standard error
};

constexpr const char* kit = RETRACE_KIT_PATH;
constexpr const char* player = RETRACE_PLAYER_PATH;

const Slip slips[] = {
    // The same name twice.
    {kit, "picture decode bild.pcm bild.pcm", "", "the output bild.pcm is the input bild.pcm"},
    {kit, "picture encode p.png p.png", "", "the output p.png is the input p.png"},
    {kit, "picture encode p.png out.pcm --coded p.png", "", "--coded p.png is the input p.png"},
    {kit, "picture decode bild.pcm out.png --screen bild.pcm", "",
     "--screen bild.pcm is the input bild.pcm"},
    {kit, "sample decode sp.smp sp.smp", "", "the output sp.smp is the input sp.smp"},
    {kit, "sample decode sp.smp sp.smp --as-played", "", "the output sp.smp is the input sp.smp"},
    {kit, "sample encode tune.wav tune.wav", "", "the output tune.wav is the input tune.wav"},
    {kit, "text encode scroll.txt scroll.txt --scroll", "",
     "the output scroll.txt is the input scroll.txt"},
    {kit, "text decode show/text1.cod --scroll -o show/text1.cod", "",
     "the output show/text1.cod is the input show/text1.cod"},
    {kit, "font sheet show/font32.fnt show/font32.fnt", "",
     "the output show/font32.fnt is the input show/font32.fnt"},
    {kit, "font build font.ttf font.ttf", "", "the output font.ttf is the input font.ttf"},
    // The two names in the wrong order: the output is named as another kind.
    {kit, "font sheet sheet.png show/font32.fnt", "",
     "the output show/font32.fnt: this output is a PNG image, not a big font file"},
    {kit, "font from-sheet show/font32.fnt sheet.png", "",
     "the output sheet.png: this output is a big font file, not a PNG image"},
    {kit, "picture encode bild.pcm p.png", "", "this output is a picture file, not a PNG image"},
    // Into the show folder that is read.
    {kit, "preview show show/bild.pcm", "", "is the show's file show/bild.pcm"},
    {kit, "web show show/text1.cod", "", "is the show's file show/text1.cod"},
    // Another name of an input.
    {kit, "picture decode bild.pcm hard.png", "", "the output hard.png is the input bild.pcm"},
    {kit, "picture decode bild.pcm soft.png", "", "the output soft.png is the input bild.pcm"},
    {kit, "preview show into-show.png", "", "is the show's file show/bild.pcm"},
    {kit, "web show page.html", "", "is the show's file show/text1.cod"},
    // Two of the show's own names for one file.
    {kit, "export-builtin linked --force", "", "are one file, named for two outputs"},
    // The player, onto a file of the show it plays.
    {player, "--trace show/text1.cod", "", "is the show's file show/text1.cod"},
    {player, "--trace-ports show/text2.cod", "", "is the show's file show/text2.cod"},
    {player, "--dump-vram 3:show/sp.smp", "", "is the show's file show/sp.smp"},
    {player, "--screenshot 3:show/bild.pcm", "", "is the show's file show/bild.pcm"},
    {player, "--record show/font32.fnt", "", "is the show's file show/font32.fnt"},
    {player, "--record-audio show/sp.smp", "", "is the show's file show/sp.smp"},
    {player, "--trace trace.jsonl", "", "--trace trace.jsonl is the show's file show/text1.cod"},
    {player, "--screenshot 3:shot.png", "", "--screenshot 3:shot.png is the show's file"},
    {player, "--rom-font rom.bin --dump-vram 3:rom.bin", "",
     "--dump-vram 3:rom.bin is the --rom-font file rom.bin"},
    // Without --data the show comes from the current folder, which is then the show's.
    {player, "--trace-ports text1.cod", "show", "is the show's file ./text1.cod"},
    // A name not there yet, in any case, is still the player's file of that name.
    {player, "--trace show/SP.SMP", "", "would be the show's sp.smp in show"},
};

TEST(NoOutputOverwritesAnInput, EverySlipIsAUsageErrorThatTouchesNothing) {
  for (const Slip& slip : slips) {
    SCOPED_TRACE(slip.arguments);
    Workspace workspace;
    const fs::path root = workspace.folder().fs_path();
    const std::map<std::string, std::string> before = snapshot(root);
    const std::string arguments = slip.program == player
                                      ? std::string("--headless --type n --esc-after 5 ") +
                                            (*slip.folder ? "" : "--data show ") + slip.arguments
                                      : std::string(slip.arguments);
    const auto run = run_command(slip.program, arguments, (root / slip.folder).string());
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find(slip.says), std::string::npos) << run.err;
    const std::map<std::string, std::string> after = snapshot(root);
    EXPECT_EQ(after.size(), before.size()) << "something was added or removed";
    for (const auto& [name, held] : before) {
      const auto now = after.find(name);
      EXPECT_TRUE(now != after.end() && now->second == held) << name << " changed";
    }
  }
}

}  // namespace
}  // namespace retrace
