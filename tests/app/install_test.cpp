// What a user gets from an install: both programs run from the folder they were installed into,
// their man pages say what their --help says, and the shell completes what they accept.
#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/program_run.h"
#include "support/temp_folder.h"

namespace retrace {
namespace {

namespace fs = std::filesystem;
using test_support::CommandRun;
using test_support::run_command;
using test_support::TempFolder;

TEST(Install, BothProgramsRunFromATemporaryPrefix) {
  TempFolder prefix;
  const CommandRun install = run_command(
      RETRACE_CMAKE_COMMAND,
      std::string("--install '") + RETRACE_BUILD_DIR + "' --prefix '" + prefix.path() + "'",
      prefix.path());
  ASSERT_EQ(install.status, 0) << install.out << install.err;
  for (const char* file :
       {"bin/retrace", "bin/retrace-kit", "share/man/man1/retrace.1.gz",
        "share/man/man1/retrace-kit.1.gz", "share/bash-completion/completions/retrace",
        "share/bash-completion/completions/retrace-kit", "share/applications/retrace.desktop",
        "share/icons/hicolor/128x128/apps/retrace.png", "share/doc/retrace/copyright",
        "share/doc/retrace/changelog.gz"}) {
    EXPECT_TRUE(fs::is_regular_file(prefix.fs_path() / file)) << file;
  }
  // The pages and the changelog compressed as Debian asks: the same text, and without the name
  // or time that would make two builds of one source differ.
  for (const auto& [compressed, plain] :
       {std::pair{"share/man/man1/retrace.1.gz", std::string(RETRACE_BUILD_DIR) + "/man/retrace.1"},
        std::pair{"share/man/man1/retrace-kit.1.gz",
                  std::string(RETRACE_BUILD_DIR) + "/man/retrace-kit.1"},
        std::pair{"share/doc/retrace/changelog.gz",
                  std::string(RETRACE_SOURCE_DIR) + "/data/changelog"}}) {
    SCOPED_TRACE(compressed);
    const std::string path = prefix.path() + "/" + compressed;
    const std::string bytes = test_support::read_text(path);
    ASSERT_GE(bytes.size(), 10u);
    EXPECT_EQ(bytes.substr(0, 2), "\x1f\x8b");
    EXPECT_EQ(bytes[3] & 0x08, 0) << "a file name is stored";
    EXPECT_EQ(bytes.substr(4, 4), std::string(4, '\0')) << "a time is stored";
    const CommandRun unpacked = run_command("gzip", "-dc '" + path + "'", prefix.path());
    EXPECT_EQ(unpacked.out, test_support::read_text(plain));
  }
  // The installed programs hold the built-in show; nothing points back into the build.
  TempFolder work;
  const std::string bin = prefix.path() + "/bin/";
  EXPECT_EQ(run_command(bin + "retrace-kit", "export-builtin show", work.path()).status, 0);
  EXPECT_EQ(run_command(bin + "retrace-kit", "check show", work.path()).status, 0);
  const CommandRun play = run_command(
      bin + "retrace", "--headless --data show --type n --esc-after 30 --screenshot 30:s.png",
      work.path());
  EXPECT_EQ(play.status, 0) << play.err;
  EXPECT_TRUE(fs::is_regular_file(work.fs_path() / "s.png"));
  EXPECT_EQ(run_command(bin + "retrace", "--version", work.path()).out.rfind("retrace 0.", 0), 0u);
  // The kit's --version says whether it carries the web page, and `web` does as it says.
  const std::string kit_version = run_command(bin + "retrace-kit", "--version", work.path()).out;
  const bool says_page = kit_version.find("\nwith the web page") != std::string::npos;
  EXPECT_TRUE(says_page || kit_version.find("\nwithout the web page") != std::string::npos)
      << kit_version;
  const CommandRun page = run_command(bin + "retrace-kit", "web show show.html", work.path());
  EXPECT_EQ(page.status, says_page ? 0 : 1) << kit_version << page.err;
  EXPECT_EQ(fs::exists(work.fs_path() / "show.html"), says_page);

  // The desktop entry starts the installed player by name and shows the installed icon.
  const std::string entry =
      test_support::read_text(prefix.path() + "/share/applications/retrace.desktop");
  EXPECT_NE(entry.find("\nExec=retrace "), std::string::npos) << entry;
  EXPECT_NE(entry.find("\nIcon=retrace\n"), std::string::npos) << entry;
}

// The page's text without roff: requests dropped (their words kept), escapes resolved, all
// white space one space.
std::string man_text(const std::string& roff) {
  std::istringstream in(roff);
  std::string line, text;
  while (std::getline(in, line)) {
    if (line.rfind(".TH", 0) == 0 || line == ".PP" || line == ".TP" || line == ".nf" ||
        line == ".fi")
      continue;
    if (line.rfind(".B ", 0) == 0 || line.rfind(".SS ", 0) == 0 || line.rfind(".SH ", 0) == 0)
      line = line.substr(line.find(' ') + 1);
    text += line + "\n";
  }
  std::string plain;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      const char next = text[++i];
      if (next == '-') plain += '-';
      if (next == 'e') plain += '\\';
      if (next == ' ') plain += ' ';  // a space no line breaks at
      continue;                       // \& and others stand for nothing
    }
    if (text[i] == '"') continue;
    plain += text[i];
  }
  std::string collapsed;
  for (char c : plain) {
    const bool space = c == ' ' || c == '\n' || c == '\t';
    if (space && (collapsed.empty() || collapsed.back() == ' ')) continue;
    collapsed += space ? ' ' : c;
  }
  return collapsed;
}

std::string collapsed(const std::string& line) {
  return man_text(line);
}

std::vector<std::string> subcommands_in(const std::string& help) {
  std::vector<std::string> names;
  std::istringstream in(help);
  std::string line;
  bool inside = false;
  while (std::getline(in, line)) {
    if (line == "Subcommands:") {
      inside = true;
    } else if (line.empty()) {
      inside = false;
    } else if (inside && line.size() > 2 && line[0] == ' ' && line[2] != ' ') {
      names.push_back(line.substr(2, line.find(' ', 2) - 2));
    }
  }
  return names;
}

// Every line each command's --help prints is in the page, word for word: the usage line as the
// synopsis, a heading ("Options:") as a section of that name.
void expect_page_says_help(const std::string& program, const std::string& name,
                           const std::string& command, const std::string& page) {
  TempFolder here;
  const CommandRun help = run_command(program, command + " --help", here.path());
  ASSERT_EQ(help.status, 0) << command;
  std::istringstream in(help.out);
  std::string line;
  bool after_usage = false;  // headings follow the usage line; before it is the description
  while (std::getline(in, line)) {
    std::string shown = line;
    if (shown.rfind("Usage: ", 0) == 0) {
      shown = shown.substr(7);
      after_usage = true;
    }
    if (after_usage && !shown.empty() && shown.size() < 24 && shown.back() == ':' &&
        shown[0] != ' ')
      shown.pop_back();
    const std::string words = collapsed(shown);
    if (words.empty() || words == " ") continue;
    EXPECT_NE(page.find(words), std::string::npos)
        << name << "(1) lacks this line of '" << command << " --help': " << line;
  }
  for (const std::string& sub : subcommands_in(help.out))
    expect_page_says_help(program, name, command.empty() ? sub : command + " " + sub, page);
}

TEST(ManPages, SayWhatTheHelpSays) {
  for (const auto& [program, name] :
       {std::pair{RETRACE_PLAYER_PATH, "retrace"}, std::pair{RETRACE_KIT_PATH, "retrace-kit"}}) {
    const std::string roff =
        test_support::read_text(std::string(RETRACE_BUILD_DIR) + "/man/" + name + ".1");
    ASSERT_FALSE(roff.empty()) << name;
    EXPECT_EQ(roff.rfind(".TH ", 0), 0u);
    expect_page_says_help(program, name, "", man_text(roff));
  }
}

// Every command of `program` (its words after the program's name, "" for the program itself)
// with its --help, found by following the commands each help lists.
std::vector<std::pair<std::string, std::string>> every_help(const char* program) {
  std::vector<std::pair<std::string, std::string>> helps;
  std::vector<std::string> commands = {""};
  for (size_t i = 0; i < commands.size(); ++i) {
    TempFolder here;
    const std::string help = run_command(program, commands[i] + " --help", here.path()).out;
    for (const std::string& sub : subcommands_in(help))
      commands.push_back(commands[i].empty() ? sub : commands[i] + " " + sub);
    helps.emplace_back(commands[i], help);
  }
  return helps;
}

// Off a terminal (a pipe, a file, the man page's maker) every command's --help fits 80 columns.
TEST(Help, FitsEightyColumnsOffATerminal) {
  for (const char* program : {RETRACE_PLAYER_PATH, RETRACE_KIT_PATH}) {
    for (const auto& [command, help] : every_help(program)) {
      std::istringstream in(help);
      for (std::string line; std::getline(in, line);)
        EXPECT_LE(line.size(), 80u) << program << " " << command << ": " << line;
    }
  }
}

// The completion as bash runs it: the words typed so far, and what it offers.
std::string complete(const std::string& words) {
  TempFolder here;
  // A file that an option taking a file may be offered, and any other never is.
  std::ofstream(here / "present.txt") << "x";
  const std::string build = RETRACE_BUILD_DIR;
  const std::string script = std::string(RETRACE_SOURCE_DIR) + "/data/retrace.bash";
  const std::string script_text = "PATH=\"" + build + ":$PATH\"; source \"" + script +
                                  "\"; COMP_WORDS=(" + words +
                                  "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _retrace_complete; "
                                  "echo \"${COMPREPLY[*]}\"";
  test_support::PlayerLaunch bash;
  bash.program = "bash";
  bash.arguments = {"-c", script_text};
  bash.working_folder = here.path();
  return test_support::run_program(bash).out;
}

TEST(Completion, OffersTheCommandsOptionsAndValuesTheProgramsTake) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"retrace-kit pic", "picture\n"},
      {"retrace-kit picture e", "encode\n"},
      {"retrace-kit font f", "from-sheet\n"},
      {"retrace-kit picture encode --d", "--dither\n"},
      {"retrace --adapter \"\"", "vga ega\n"},
      {"retrace --sound-model s", "speaker\n"},
      {"retrace --record-s", "--record-scale\n"},
      {"retrace --vers", "--version\n"},
      {"retrace --headl", "--headless\n"},
      // The choices of an option, in both programs; nothing for a number.
      {"retrace --renderer \"\"", "auto gpu software\n"},
      {"retrace-kit preview show --adapter \"\"", "vga ega\n"},
      {"retrace-kit sample decode sp.smp --sound-model \"\"", "speaker raw\n"},
      {"retrace-kit sample decode sp.smp --bits \"\"", "8 16\n"},
      {"retrace-kit font build f.ttf --scheme o", "outline\n"},
      {"retrace --scale pres", "\n"},
      {"retrace-kit preview show --frame pres", "\n"},
      {"retrace-kit sample decode sp.smp --bits pres", "\n"},
      {"retrace --trace-ports pres", "present.txt\n"},
  };
  for (const auto& [words, offered] : cases) EXPECT_EQ(complete(words), offered) << words;
}

// Every option that shows its choices in --help ("--bits 8|16") is completed with exactly those,
// in every command of both programs: the completion reads them from there, so a new option
// with choices is offered its choices without a change to the script.
TEST(Completion, OffersEachOptionItsChoices) {
  const std::regex choice_option(R"(^ +(-[a-z],)?(--[a-z-]+) ([a-z0-9-]+(\|[a-z0-9-]+)+)( |$))");
  size_t seen = 0;
  for (const auto& [program, name] :
       {std::pair{RETRACE_PLAYER_PATH, "retrace"}, std::pair{RETRACE_KIT_PATH, "retrace-kit"}}) {
    for (const auto& [command, help] : every_help(program)) {
      std::istringstream in(help);
      for (std::string line; std::getline(in, line);) {
        std::smatch match;
        if (!std::regex_search(line, match, choice_option)) continue;
        std::string offered = match[3];
        std::replace(offered.begin(), offered.end(), '|', ' ');
        const std::string words =
            std::string(name) + " " + command + " " + match[2].str() + " \"\"";
        EXPECT_EQ(complete(words), offered + "\n") << words;
        ++seen;
      }
    }
  }
  // The player's --adapter, --sound-model and --renderer; the kit's --adapter, --sound-model,
  // --bits and --scheme at the least.
  EXPECT_GE(seen, 7u);
}

}  // namespace
}  // namespace retrace
