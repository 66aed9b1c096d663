#pragma once
// The one way a test runs a program (the player, the kit or any tool) as a user runs it: fork and
// exec in a folder of the test's own, its streams captured, and readers for what it leaves
// behind (the trace and the port log). No test builds a shell string; one that needs a pipe or a
// redirection says so through run_shell.
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/file_read.h"
#include "support/temp_folder.h"

namespace retrace::test_support {

struct CommandRun {
  int status = -1;     // the exit status, or -1 when ended by a signal
  int end_signal = 0;  // the signal that killed it, when one did
  std::string out;     // standard output (empty when it went to a file of the caller's)
  std::string err;     // standard error (likewise)
  std::vector<std::string> err_lines() const;
};

// How a program is started.
struct PlayerLaunch {
  std::vector<std::string> arguments;
  std::string working_folder;  // empty: the test's current folder
  // Standard error goes to this file; empty, run_program captures it into CommandRun::err.
  std::string err_path;
  // Set: the program runs on this X display (no display at all when empty), never on a Wayland
  // one, and the sanitizer build looks for no leaks in it.
  std::optional<std::string> display;
  // Signals it starts with ignored, as under nohup or in the background of a script. (The
  // members from here on have defaults, so that a launch may leave them out.)
  std::vector<int> ignored_signals = {};
  // Set: this program (the kit, or a tool found on PATH) is started in the player's place.
  std::string program = {};
  // Set: what the program reads on standard input (otherwise it reads nothing).
  std::optional<std::string> input = {};
  // Standard output goes to this file; empty, run_program captures it into CommandRun::out and
  // a started process writes it nowhere.
  std::string out_path = {};
};
// Starts `retrace` (or `launch.program`) as `launch` says; the process id, or -1 when it could
// not be started.
pid_t spawn_player(const PlayerLaunch& launch);

// A started program that is killed if the test has not seen it end.
class PlayerProcess {
 public:
  explicit PlayerProcess(const PlayerLaunch& launch) : pid_(spawn_player(launch)) {}
  ~PlayerProcess();
  PlayerProcess(const PlayerProcess&) = delete;
  PlayerProcess& operator=(const PlayerProcess&) = delete;
  pid_t pid() const { return pid_; }

  // The exit status once the child ends within `seconds`; nullopt when it does not (or died of a
  // signal, then -signal).
  std::optional<int> wait(double seconds);
  // Processor seconds the child has used so far (user and system).
  double cpu_seconds() const;

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// Runs a program as `launch` says and waits for it; the streams not sent to a file of the
// caller's are captured.
CommandRun run_program(PlayerLaunch launch);

// Runs `program` with `arguments` split as a shell splits words (quotes and backslashes; no
// pipes, redirections, variables or patterns: a test fails when it finds one) in `folder`.
CommandRun run_command(const std::string& program, const std::string& arguments,
                       const std::string& folder);

// Runs `script` through /bin/sh in `folder`, for a test that needs a shell's feature (a pipe, a
// redirection, a closed stream).
CommandRun run_shell(const std::string& script, const std::string& folder);

// The words of `line` as a shell splits them; nullopt when it holds what only a shell can do
// (a pipe, a redirection, a variable, a pattern) or an open quote.
std::optional<std::vector<std::string>> split_words(const std::string& line);

// Runs `retrace` with `arguments` in `working_folder` (the test's current folder when empty) and
// waits for it.
CommandRun run_player(const std::vector<std::string>& arguments,
                      const std::string& working_folder = "");

// Starts `retrace` without waiting; standard error goes to `err_path`.
pid_t start_player(const std::vector<std::string>& arguments, const std::string& err_path);
// Waits for a started player; after `give_up_seconds` it is killed and nullopt returned.
std::optional<CommandRun> wait_player(pid_t pid, const std::string& err_path, int give_up_seconds);

struct TraceLine {
  uint32_t frame;
  std::string kind;
  uint32_t start_address;
  uint32_t plane_enable;
};
// Every line of a trace; nullopt (with the line in `bad`) when one does not parse.
std::optional<std::vector<TraceLine>> parse_trace(const std::string& path, std::string& bad);

struct PortLine {
  uint64_t clock;
  uint16_t port;
  uint8_t value;
};
std::optional<std::vector<PortLine>> parse_port_log(const std::string& path, std::string& bad);

}  // namespace retrace::test_support
