#pragma once
// The real player binary run as a user runs it, in a folder of the test's own, and readers for
// what it leaves behind (the trace and the port log). Every test that starts the player as a
// process starts it here.
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace retrace::test_support {

struct PlayerRun {
  int status = -1;     // the exit status, or -1 when ended by a signal
  int end_signal = 0;  // the signal that killed it, when one did
  std::string err;     // standard error
  std::vector<std::string> err_lines() const;
};

// How the player is started: standard input and output go nowhere, standard error to `err_path`.
struct PlayerLaunch {
  std::vector<std::string> arguments;
  std::string working_folder;  // empty: the test's current folder
  std::string err_path;
  // Set: the player runs on this X display (no display at all when empty), never on a Wayland
  // one, and the sanitizer build looks for no leaks in it.
  std::optional<std::string> display;
  // Signals it starts with ignored, as under nohup or in the background of a script. (These two
  // have defaults, so that a launch may leave them out.)
  std::vector<int> ignored_signals = {};
  // Set: this program (the kit) is started in the player's place.
  std::string program = {};
};
// Starts `retrace` (or `launch.program`) as `launch` says; the process id, or -1 when it could
// not be started.
pid_t spawn_player(const PlayerLaunch& launch);

// A started player that is killed if the test has not seen it end.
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

// Runs `retrace` with `arguments` in `working_folder` (the test's current folder when empty) and
// waits for it.
PlayerRun run_player(const std::vector<std::string>& arguments,
                     const std::string& working_folder = "");

// Starts `retrace` without waiting; standard error goes to `err_path`.
pid_t start_player(const std::vector<std::string>& arguments, const std::string& err_path);
// Waits for a started player; after `give_up_seconds` it is killed and nullopt returned.
std::optional<PlayerRun> wait_player(pid_t pid, const std::string& err_path, int give_up_seconds);

std::vector<uint8_t> read_bytes(const std::string& path);
std::vector<std::string> read_lines(const std::string& path);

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
