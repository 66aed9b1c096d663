/*
 * Exceptions thrown out of start_up end the run here and become a RunResult, whose message
 * print_messages later splits at newlines and writes to standard error.
 */
#include "host/session/run_program.h"

#include <cstdio>

#include "control/start_up.h"

namespace retrace::host {

RunResult run_program(const platform::Machine& machine, Program& program) {
  try {
    start_up(program);
  } catch (const platform::ProgramExit& exit) {
    // The program's own exit code is the run's status.
    RunResult result{static_cast<ExitStatus>(exit.status), ""};
    if (result.status == ExitStatus::data_file) {
      const auto& failure = machine.dos().last_failure();
      result.message = failure ? "cannot load " + failure->file_name + ": " + failure->reason
                               : "a data file could not be loaded";
    }
    return result;
  } catch (const platform::MachineStop& stop) {
    return {stop.status, stop.message};
  }
  return {};
}

void print_messages(const RunResult& result, const char* prefix) {
  size_t start = 0;
  while (start < result.message.size()) {
    size_t end = result.message.find('\n', start);
    if (end == std::string::npos) end = result.message.size();
    // A failure's lines are errors, but for its notes.
    const bool note = result.message.compare(start, 6, "note: ") == 0;
    // The precision ends the output at this line's end, since the pointer itself runs on through
    // the rest of the message.
    std::fprintf(stderr, "%s%s%.*s\n", prefix,
                 result.status == ExitStatus::done || note ? "" : "error: ",
                 static_cast<int>(end - start), result.message.c_str() + start);
    // Steps over the newline, so a trailing one adds no empty line: for "a\n" end is 1, start
    // becomes 2 and the loop stops.
    start = end + 1;
  }
}

}  // namespace retrace::host
