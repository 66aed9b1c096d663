#include "support/program_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

namespace retrace::test_support {
namespace fs = std::filesystem;

std::vector<std::string> CommandRun::err_lines() const {
  std::vector<std::string> lines;
  std::istringstream in(err);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

namespace {

// A file of its own in the temporary folder, for a stream passing to or from a child.
std::string scratch_file_name(const std::string& stream) {
  static std::atomic<int> counter{0};
  return (fs::temp_directory_path() / ("retrace-" + stream + "-" + std::to_string(::getpid()) +
                                       "-" + std::to_string(counter++)))
      .string();
}

int wait_for_exit(pid_t pid) {
  int raw = 0;
  if (pid > 0) ::waitpid(pid, &raw, 0);
  return raw;
}

// The run's end as a child's raw status says it, with the streams it left in the files read
// and removed (empty names are left alone).
CommandRun finish_run(int raw, const std::string& out_path, const std::string& err_path) {
  CommandRun run;
  if (WIFEXITED(raw)) run.status = WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) run.end_signal = WTERMSIG(raw);
  for (auto [path, text] : {std::pair{&out_path, &run.out}, std::pair{&err_path, &run.err}}) {
    if (path->empty()) continue;
    *text = read_text(*path);
    fs::remove(*path);
  }
  return run;
}

}  // namespace

pid_t spawn_player(const PlayerLaunch& launch) {
  // Everything the child needs is made before the fork: after it, only system calls.
  std::vector<std::string> argv_text = {launch.program.empty() ? RETRACE_PLAYER_PATH
                                                               : launch.program};
  argv_text.insert(argv_text.end(), launch.arguments.begin(), launch.arguments.end());
  std::vector<char*> argv;
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::string leak_options;
  if (launch.display) {
    const char* asan = ::getenv("ASAN_OPTIONS");
    leak_options = std::string(asan ? asan : "") + ":detect_leaks=0";
  }
  const char* out_path = launch.out_path.empty() ? nullptr : launch.out_path.c_str();
  // The input passes through a file that is gone from its folder before the child starts: the
  // child reads it through the descriptor it inherits.
  int input = -1;
  if (launch.input) {
    const std::string input_path = scratch_file_name("stdin");
    std::ofstream(input_path, std::ios::binary) << *launch.input;
    input = ::open(input_path.c_str(), O_RDONLY | O_CLOEXEC);
    fs::remove(input_path);
    if (input < 0) return -1;
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    // A test that dies takes its player with it.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    const int null = ::open("/dev/null", O_RDWR);
    const int err = ::open(launch.err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int out = out_path ? ::open(out_path, O_WRONLY | O_CREAT | O_TRUNC, 0644) : null;
    const int in = input >= 0 ? input : null;
    if (err < 0 || null < 0 || out < 0 || in < 0) ::_exit(127);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    if (!launch.working_folder.empty() && ::chdir(launch.working_folder.c_str()) != 0) ::_exit(127);
    // An ignored signal stays ignored through exec, as a shell hands it on.
    for (const int signal_number : launch.ignored_signals) ::signal(signal_number, SIG_IGN);
    if (launch.display) {
      if (launch.display->empty()) {
        ::unsetenv("DISPLAY");
      } else {
        ::setenv("DISPLAY", launch.display->c_str(), 1);
      }
      ::unsetenv("WAYLAND_DISPLAY");
      // The display's libraries (X11, GL, D-Bus) keep memory to the end of the process; in the
      // sanitizer build that is not the player's leak. Every other run still looks for leaks.
      ::setenv("ASAN_OPTIONS", leak_options.c_str(), 1);
    }
    // A bare name is looked for on PATH, as a shell looks for it.
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  if (input >= 0) ::close(input);
  return pid;
}

PlayerProcess::~PlayerProcess() {
  if (pid_ > 0 && !status_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

std::optional<int> PlayerProcess::wait(double seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!status_ && pid_ > 0) {
    int raw = 0;
    const pid_t done = ::waitpid(pid_, &raw, WNOHANG);
    if (done == pid_) {
      status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -WTERMSIG(raw);
      break;
    }
    if (std::chrono::steady_clock::now() >= until) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return status_;
}

double PlayerProcess::cpu_seconds() const {
  FILE* f = std::fopen(("/proc/" + std::to_string(pid_) + "/stat").c_str(), "r");
  if (!f) return 0;
  char buffer[1024] = {};
  const size_t n = std::fread(buffer, 1, sizeof buffer - 1, f);
  std::fclose(f);
  std::string stat(buffer, n);
  // Fields after the command name's closing parenthesis; utime and stime are the 12th and 13th.
  std::string rest = stat.substr(stat.rfind(')') + 2);
  std::vector<std::string> fields;
  size_t at = 0;
  while (at < rest.size()) {
    const size_t space = rest.find(' ', at);
    fields.push_back(rest.substr(at, space - at));
    if (space == std::string::npos) break;
    at = space + 1;
  }
  if (fields.size() < 13) return 0;
  return (std::stod(fields[11]) + std::stod(fields[12])) /
         static_cast<double>(::sysconf(_SC_CLK_TCK));
}

CommandRun run_program(PlayerLaunch launch) {
  const bool capture_out = launch.out_path.empty();
  const bool capture_err = launch.err_path.empty();
  if (capture_out) launch.out_path = scratch_file_name("stdout");
  if (capture_err) launch.err_path = scratch_file_name("stderr");
  const pid_t pid = spawn_player(launch);
  CommandRun run = finish_run(wait_for_exit(pid), capture_out ? launch.out_path : "",
                              capture_err ? launch.err_path : "");
  if (pid < 0) run.err = "cannot start " + launch.program;
  return run;
}

std::optional<std::vector<std::string>> split_words(const std::string& line) {
  // What a shell would do itself rather than hand to the program as it stands.
  static const std::string shell_only = "|&;<>()$`*?[]";
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  for (size_t at = 0; at < line.size(); ++at) {
    const char c = line[at];
    if (c == ' ' || c == '\t' || c == '\n') {
      if (in_word) words.push_back(word);
      word.clear();
      in_word = false;
      continue;
    }
    // A comment, or a home folder, only where a word starts.
    if (!in_word && (c == '#' || c == '~')) return std::nullopt;
    in_word = true;
    if (c == '\'') {
      const size_t close = line.find('\'', at + 1);
      if (close == std::string::npos) return std::nullopt;
      word += line.substr(at + 1, close - at - 1);
      at = close;
    } else if (c == '"') {
      for (++at; at < line.size() && line[at] != '"'; ++at) {
        if (line[at] == '$' || line[at] == '`') return std::nullopt;
        if (line[at] == '\\' && at + 1 < line.size() &&
            std::string("\"\\").find(line[at + 1]) != std::string::npos)
          ++at;
        word += line[at];
      }
      if (at == line.size()) return std::nullopt;
    } else if (c == '\\') {
      if (at + 1 == line.size()) return std::nullopt;
      word += line[++at];
    } else if (shell_only.find(c) != std::string::npos) {
      return std::nullopt;
    } else {
      word += c;
    }
  }
  if (in_word) words.push_back(word);
  return words;
}

CommandRun run_command(const std::string& program, const std::string& arguments,
                       const std::string& folder) {
  const auto words = split_words(arguments);
  if (!words) {
    ADD_FAILURE() << "not a plain list of words (run_shell runs what needs a shell): " << arguments;
    return {};
  }
  PlayerLaunch launch;
  launch.program = program;
  launch.arguments = *words;
  launch.working_folder = folder;
  return run_program(launch);
}

CommandRun run_shell(const std::string& script, const std::string& folder) {
  PlayerLaunch launch;
  launch.program = "/bin/sh";
  launch.arguments = {"-c", script};
  launch.working_folder = folder;
  return run_program(launch);
}

CommandRun run_player(const std::vector<std::string>& arguments,
                      const std::string& working_folder) {
  PlayerLaunch launch;
  launch.arguments = arguments;
  launch.working_folder = working_folder;
  return run_program(launch);
}

pid_t start_player(const std::vector<std::string>& arguments, const std::string& err_path) {
  return spawn_player({arguments, "", err_path, std::nullopt});
}

std::optional<CommandRun> wait_player(pid_t pid, const std::string& err_path, int give_up_seconds) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(give_up_seconds);
  int raw = 0;
  while (::waitpid(pid, &raw, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > give_up) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &raw, 0);
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return finish_run(raw, "", err_path);
}

std::optional<std::vector<TraceLine>> parse_trace(const std::string& path, std::string& bad) {
  static const std::regex line_form(
      R"re(\{"frame": (\d+), "kind": "(normal|pause)", "start_address": (\d+), "plane_enable": (\d+)\})re");
  std::vector<TraceLine> trace;
  for (const std::string& line : read_lines(path)) {
    std::smatch m;
    if (!std::regex_match(line, m, line_form)) {
      bad = line;
      return std::nullopt;
    }
    trace.push_back({static_cast<uint32_t>(std::stoul(m[1])), m[2],
                     static_cast<uint32_t>(std::stoul(m[3])),
                     static_cast<uint32_t>(std::stoul(m[4]))});
  }
  return trace;
}

std::optional<std::vector<PortLine>> parse_port_log(const std::string& path, std::string& bad) {
  static const std::regex line_form(R"((\d+) ([0-9a-f]{1,4}) ([0-9a-f]{1,2}))");
  std::vector<PortLine> log;
  for (const std::string& line : read_lines(path)) {
    std::smatch m;
    if (!std::regex_match(line, m, line_form)) {
      bad = line;
      return std::nullopt;
    }
    log.push_back({std::stoull(m[1]), static_cast<uint16_t>(std::stoul(m[2], nullptr, 16)),
                   static_cast<uint8_t>(std::stoul(m[3], nullptr, 16))});
  }
  return log;
}

}  // namespace retrace::test_support
