#include "host/headless_host.h"

#include <chrono>
#include <cstdio>

#include "host/run_progress.h"
#include "host/stop_signals.h"

namespace retrace::host {
namespace {

// Virtual time runs as fast as the machine allows; a wait for a key that no typed key answers
// can never end, so it ends the run as a usage error.
class HeadlessHost : public ShowHost {
 public:
  explicit HeadlessHost(RunProgress& progress) : progress_(progress) {}
  void retrace_began(ShowRun& run) override {
    run.recording().refresh(run.machine());
    progress_.refresh(run.machine());
    stop_if_signalled();
  }
  void keystroke_awaited(ShowRun& run) override {
    if (!run.typed_keys().feed(run.machine())) {
      throw platform::MachineStop{
          ExitStatus::usage,
          run.options().typed_keys.empty()
              ? "the show waits for a key and none is left: give it with --type (for "
                "example --type n)"
              : "the show still waits for a key after every key given with --type: none of "
                "them answered what it asks (the sound prompt takes y or n, as in --type n)"};
    }
  }

 private:
  RunProgress& progress_;
};

}  // namespace

RunResult run_headless(const ShowOptions& options) {
  const auto wall_start = std::chrono::steady_clock::now();
  ShowRun run(options);
  if (RunResult opened = run.open(false); opened.status != ExitStatus::done) return opened;
  if (!options.esc_after && !options.end_seconds) {
    std::fprintf(stderr,
                 "retrace: no --esc-after or --seconds: the show runs until interrupted "
                 "(Ctrl+C), then every output is finished\n");
  }
  RunProgress progress(options, run.open_outputs());
  HeadlessHost host(progress);
  RunResult result = run.run(host);
  progress.finish(run.machine());
  result = run.finish(result);
  run.print_stats(
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count(),
      std::nullopt);
  return result;
}

}  // namespace retrace::host
