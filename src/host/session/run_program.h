#pragma once
// Runs the program on a machine until it ends, and turns the way it ended into an exit status and
// a message: DOS's terminate (with the data file that failed, when one did), or a stop from the
// host's side.
#include <string>

#include "program/program.h"

namespace retrace::host {

struct RunResult {
  ExitStatus status = ExitStatus::done;
  std::string message;  // empty when there is nothing to say
};

RunResult run_program(const platform::Machine& machine, Program& program);

// The result's message, one line each, each behind `prefix` ("retrace: "), and for a failure
// "error: " (but for lines that are notes).
void print_messages(const RunResult& result, const char* prefix);

}  // namespace retrace::host
