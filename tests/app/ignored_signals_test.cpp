// Both programs started with a signal ignored, as nohup leaves a closed terminal's and a script's
// shell leaves the interrupt for what it starts in the background: that signal must not end them,
// while the signals they were not told to ignore still do, as always.
//
// Each program writes into a FIFO that the test does not read until the signal has been sent: it
// cannot finish before then, so the signal always comes in the middle of its work, however fast
// or slow the machine.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "support/fixture_show.h"
#include "support/program_run.h"
#include "support/temp_folder.h"

namespace retrace {
namespace {

using test_support::TempFolder;

// A FIFO with the test's end open for reading before the program opens its own.
class ReadFifo {
 public:
  explicit ReadFifo(const std::string& path) {
    if (::mkfifo(path.c_str(), 0644) == 0) fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
  }
  ~ReadFifo() {
    if (fd_ >= 0) ::close(fd_);
  }
  ReadFifo(const ReadFifo&) = delete;
  ReadFifo& operator=(const ReadFifo&) = delete;
  bool opened() const { return fd_ >= 0; }

  // Waits until the program has written into the FIFO: from then on it is running, and it waits
  // for the test once the FIFO is full.
  bool wait_for_bytes(int seconds) const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < until) {
      int waiting = 0;
      if (::ioctl(fd_, FIONREAD, &waiting) == 0 && waiting > 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  // Everything up to the program's close.
  std::string read_to_end() const {
    std::string bytes;
    char buffer[65536];
    for (;;) {
      pollfd ready{fd_, POLLIN, 0};
      if (::poll(&ready, 1, 60000) <= 0) break;
      const ssize_t got = ::read(fd_, buffer, sizeof buffer);
      if (got <= 0) break;
      bytes.append(buffer, static_cast<size_t>(got));
    }
    return bytes;
  }

 private:
  int fd_ = -1;
};

struct Case {
  const char* name;
  std::vector<int> ignored;
  int sent;
  int status;  // 0: the program ran on to its end
};

const Case cases[] = {
    {"SIGHUP_ignored", {SIGHUP}, SIGHUP, 0},
    {"SIGINT_ignored", {SIGINT, SIGQUIT}, SIGINT, 0},
    {"SIGTERM_with_SIGHUP_ignored", {SIGHUP}, SIGTERM, 128 + SIGTERM},
    {"SIGHUP", {}, SIGHUP, 128 + SIGHUP},
    {"SIGINT", {}, SIGINT, 128 + SIGINT},
};

void PrintTo(const Case& c, std::ostream* out) {
  *out << c.name;
}

class IgnoredSignal : public testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(folder_ / "show");
    test_support::FixtureShow().write_to(folder_ / "show");
  }

  // Starts `program` with `arguments` in the test's folder, the case's signals ignored, sends
  // the case's signal once it writes to `fifo`, and reads what it writes there; its exit status
  // goes to `status`.
  std::string run_signalled(const std::string& program, std::vector<std::string> arguments,
                            const ReadFifo& fifo, int& status) const {
    test_support::PlayerLaunch launch;
    launch.program = program;
    launch.arguments = std::move(arguments);
    launch.working_folder = folder_.path();
    launch.err_path = folder_ / "err.txt";
    launch.ignored_signals = GetParam().ignored;
    test_support::PlayerProcess started(launch);
    EXPECT_GT(started.pid(), 0);
    EXPECT_TRUE(fifo.wait_for_bytes(30)) << "nothing was written";
    ::kill(started.pid(), GetParam().sent);
    const std::string bytes = fifo.read_to_end();
    status = started.wait(60).value_or(-1);
    return bytes;
  }

  TempFolder folder_;
};

// A headless show of many frames, its trace into the FIFO: a signal it ignores leaves every
// frame's line; one it takes ends it with 128 + n and a trace of whole lines up to there.
TEST_P(IgnoredSignal, ThePlayerRunsOnThroughIt) {
  ReadFifo fifo(folder_ / "trace.jsonl");
  ASSERT_TRUE(fifo.opened());
  constexpr int frames = 20000;  // a trace many times the FIFO's size
  int status = -1;
  const std::string bytes =
      run_signalled(RETRACE_PLAYER_PATH,
                    {"--headless", "--data", "show", "--type", "n", "--esc-after",
                     std::to_string(frames), "--trace", "trace.jsonl"},
                    fifo, status);
  EXPECT_EQ(status, GetParam().status) << test_support::read_text(folder_ / "err.txt");
  // Whole lines, one for every frame from the first.
  size_t lines = 0;
  for (size_t at = 0; at < bytes.size(); ++lines) {
    const std::string start = "{\"frame\": " + std::to_string(lines + 1) + ",";
    ASSERT_EQ(bytes.compare(at, start.size(), start), 0) << "line " << lines + 1;
    at = bytes.find('\n', at);
    ASSERT_NE(at, std::string::npos) << "the last line is cut short";
    ++at;
  }
  if (GetParam().status == 0) {
    EXPECT_EQ(lines, static_cast<size_t>(frames));
  } else {
    EXPECT_LT(lines, static_cast<size_t>(frames));
  }
}

// The kit's sound of a sample as played, into the FIFO: a signal it ignores leaves the whole
// sound; one it takes ends it with 128 + n at once.
TEST_P(IgnoredSignal, TheKitRunsOnThroughIt) {
  const auto whole = test_support::run_command(
      RETRACE_KIT_PATH, "sample decode show/sp.smp --as-played whole.wav", folder_.path());
  ASSERT_EQ(whole.status, 0) << whole.err;
  ReadFifo fifo(folder_ / "heard.wav");
  ASSERT_TRUE(fifo.opened());
  int status = -1;
  const std::string bytes =
      run_signalled(RETRACE_KIT_PATH,
                    {"sample", "decode", "show/sp.smp", "--as-played", "heard.wav"}, fifo, status);
  EXPECT_EQ(status, GetParam().status) << test_support::read_text(folder_ / "err.txt");
  const size_t whole_size = test_support::read_bytes(folder_ / "whole.wav").size();
  if (GetParam().status == 0) {
    EXPECT_EQ(bytes.size(), whole_size);
  } else {
    EXPECT_LT(bytes.size(), whole_size);
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, IgnoredSignal, testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace retrace
