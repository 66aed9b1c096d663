#pragma once
// What a run of the show or a command ends with, as the shell sees it. The machine's stops, the
// program's own exit and both command lines speak in these.
namespace retrace {

enum class ExitStatus : int {
  done = 0,        // the show ended; a kit command did its work
  data_file = 1,   // a data file cannot be used; a kit command refused its input
  usage = 2,       // an option, a value or an output name that cannot be taken
  host_fault = 3,  // no display, an output that cannot be written
};

// Stopped by signal `signal_number`, every output finished.
constexpr ExitStatus stopped_by_signal(int signal_number) {
  return static_cast<ExitStatus>(128 + signal_number);
}

constexpr bool is_signal_stop(ExitStatus status) {
  return static_cast<int>(status) > 128;
}

constexpr int exit_code(ExitStatus status) {
  return static_cast<int>(status);
}

}  // namespace retrace
