// The runner every test starts programs through: a word list it splits wrongly, or a stream it
// loses, would let a test pass on a command line no user typed.
#include "support/program_run.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace retrace::test_support {
namespace {

struct SplitCase {
  const char* name;
  const char* line;
  std::optional<std::vector<std::string>> words;  // nullopt: only a shell could run it
};
void PrintTo(const SplitCase& c, std::ostream* out) {
  *out << c.name;
}

class SplitWords : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitWords, AsAShellSplitsThem) {
  EXPECT_EQ(split_words(GetParam().line), GetParam().words);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, SplitWords,
    testing::Values(
        SplitCase{"spaces_and_tabs", "  a\tb   c ", std::vector<std::string>{"a", "b", "c"}},
        SplitCase{"nothing", "   ", std::vector<std::string>{}},
        SplitCase{"single_quotes_keep_all", "'a b' 'x\"$y'",
                  std::vector<std::string>{"a b", "x\"$y"}},
        SplitCase{"double_quotes_and_escapes", "\"a \\\"b\\\"\" c\\ d",
                  std::vector<std::string>{"a \"b\"", "c d"}},
        SplitCase{"quotes_join_a_word", "--name='^x$'y", std::vector<std::string>{"--name=^x$y"}},
        SplitCase{"empty_quotes_are_a_word", "a '' b", std::vector<std::string>{"a", "", "b"}},
        SplitCase{"hash_inside_a_word", "a#b", std::vector<std::string>{"a#b"}},
        SplitCase{"pipe", "a | b", std::nullopt}, SplitCase{"redirection", "a 2>&-", std::nullopt},
        SplitCase{"variable", "$HOME", std::nullopt},
        SplitCase{"variable_in_double_quotes", "\"$HOME\"", std::nullopt},
        SplitCase{"pattern", "*.png", std::nullopt}, SplitCase{"comment", "a #b", std::nullopt},
        SplitCase{"open_quote", "'a b", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProgramRun, CapturesBothStreamsTheStatusAndTheInput) {
  TempFolder folder;
  PlayerLaunch launch;
  launch.program = "/bin/sh";
  launch.arguments = {"-c", "cat; pwd; echo said >&2; exit 3"};
  launch.working_folder = folder.path();
  launch.input = "typed\n";
  const CommandRun run = run_program(launch);
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.out, "typed\n" + folder.fs_path().string() + "\n");
  EXPECT_EQ(run.err, "said\n");
  // The captured streams passed through files elsewhere: the folder holds nothing of them.
  EXPECT_TRUE(std::filesystem::is_empty(folder.fs_path()));
}

TEST(ProgramRun, ASignalEndsItWithNoStatus) {
  const CommandRun run = run_shell("kill -TERM $$", ".");
  EXPECT_EQ(run.status, -1);
  EXPECT_EQ(run.end_signal, SIGTERM);
}

TEST(ProgramRun, AProgramThatCannotStartSaysSo) {
  EXPECT_EQ(run_command("/nonexistent/program", "a", ".").status, 127);
}

}  // namespace
}  // namespace retrace::test_support
