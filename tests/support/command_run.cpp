/*
 * Runs a shell command with both output streams redirected to files, then reads the files into the
 * result and deletes them.
 */
#include "support/command_run.h"

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace retrace::test_support {

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

CommandRun run_command(const std::string& program, const std::string& arguments,
                       const std::string& folder) {
  const std::string out = folder + "/.stdout";
  const std::string err = folder + "/.stderr";
  const std::string command =
      "cd '" + folder + "' && '" + program + "' " + arguments + " >'" + out + "' 2>'" + err + "'";
  const int raw = std::system(command.c_str());
  // The status is the shell's own, so a failed `cd` also arrives as a nonzero exit status. Both
  // files must be read before the removals below.
  CommandRun run{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, read_text(out), read_text(err)};
  std::filesystem::remove(out);
  std::filesystem::remove(err);
  return run;
}

}  // namespace retrace::test_support
