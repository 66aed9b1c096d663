/*
 * Runs one show from opening its outputs to finishing them. The session drives the machine and
 * calls the host back at each refresh, where progress is printed and a stop signal is looked for,
 * and when the typed keys run out. Outputs must be open before the progress line is built from
 * them, and stay so until its last line is out.
 */
#include "host/headless/headless_host.h"

#include <chrono>
#include <cstdio>

#include "host/headless/run_progress.h"
#include "host/stop_signals.h"

namespace retrace::host {
namespace {

// Virtual time runs as fast as the machine allows; a wait for a key that no typed key answers
// can never end, so it ends the run as a usage error.
class HeadlessHost : public SessionHost {
 public:
  explicit HeadlessHost(RunProgress& progress) : progress_(progress) {}
  void retrace_began(ShowSession&) override {}
  void refreshed(ShowSession& session) override {
    progress_.refresh(session.machine());
    stop_if_signalled();
  }
  // Leaves by exception, so the wait is not resumed. The message depends on the keys given, not on
  // those left: with --type n used up, the second text is chosen.
  void typed_keys_exhausted(ShowSession& session) override {
    throw platform::MachineStop{
        ExitStatus::usage,
        session.options().typed_keys.empty()
            ? "the show waits for a key and none is left: give it with --type (for "
              "example --type n)"
            : "the show still waits for a key after every key given with --type: none of "
              "them answered what it asks (the sound prompt takes y or n, as in --type n)"};
  }
  void note(const std::string& line) override {
    std::fprintf(stderr, "retrace: %s\n", line.c_str());
  }

 private:
  RunProgress& progress_;
};

}  // namespace

RunResult run_headless(const ShowOptions& options) {
  // Taken before anything is opened, so the time given to the statistics also covers opening and
  // finishing the outputs.
  const auto wall_start = std::chrono::steady_clock::now();
  ShowSession session(options);
  ShowOutputs outputs(options);
  if (RunResult opened = outputs.open(session, false); opened.status != ExitStatus::done)
    return opened;
  if (!options.esc_after && !options.end_seconds) {
    std::fprintf(stderr,
                 "retrace: no --esc-after or --seconds: the show runs until interrupted "
                 "(Ctrl+C), then every output is finished\n");
  }
  RunProgress progress(options, outputs.open_outputs());
  HeadlessHost host(progress);
  RunResult result = session.run(host);
  progress.finish(session.machine());
  result = outputs.finish(session, result);
  outputs.print_stats(
      session, std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count(),
      std::nullopt);
  return result;
}

}  // namespace retrace::host
