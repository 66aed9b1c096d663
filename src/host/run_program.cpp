/*
 * Runs the program to its end and turns the exception that ended it into a status and message; a
 * plain return from start_up gives a default result.
 */
#include "host/run_program.h"

#include "control/start_up.h"

namespace retrace::host {

RunResult run_program(const platform::Machine& machine, Program& program) {
  try {
    start_up(program);
  } catch (const platform::ProgramExit& exit) {
    RunResult result{exit.status, ""};
    // Only this status consults DOS's last failure; other exits leave the message empty.
    if (exit.status == exit_status_data_file_error) {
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

}  // namespace retrace::host
