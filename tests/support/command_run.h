#pragma once
// A command line run as a user runs it from a shell: in a given working folder, with its standard
// output and standard error captured.
#include <string>

namespace retrace::test_support {

struct CommandRun {
  int status;  // the exit status, -1 when it did not exit normally
  std::string out;
  std::string err;
};

// Runs `program arguments` (the arguments as a shell would split them) in `folder`. The captured
// streams pass through two files in `folder` that are removed again, so the folder holds what
// the program left and nothing else.
CommandRun run_command(const std::string& program, const std::string& arguments,
                       const std::string& folder);

// A whole file as bytes in a string; empty when it cannot be read.
std::string read_text(const std::string& path);

}  // namespace retrace::test_support
