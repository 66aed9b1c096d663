#pragma once
// The real player binary run as a user runs it, in a folder of the test's own, and readers for
// what it leaves behind (the trace and the port log).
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
