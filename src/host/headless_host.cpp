#include "host/headless_host.h"

#include <chrono>

#include "host/stop_signals.h"

namespace retrace::host {
namespace {

// Virtual time runs as fast as the machine allows; a wait for a key that no typed key answers
// can never end, so it ends the run as a usage error.
class HeadlessHost : public ShowHost {
 public:
  void retrace_began(ShowRun& run) override {
    run.recording().refresh(run.machine());
    stop_if_signalled();
  }
  void keystroke_awaited(ShowRun& run) override {
    if (!run.typed_keys().feed(run.machine())) {
      throw platform::MachineStop{
          2,
          "the show waits for a key and none is left: give it with --type (for example --type n)"};
    }
  }
};

}  // namespace

RunResult run_headless(const ShowOptions& options) {
  const auto wall_start = std::chrono::steady_clock::now();
  ShowRun run(options);
  if (RunResult opened = run.open(false); opened.status != 0) return opened;
  run.recording().show_progress_on_terminal(options.esc_after);
  HeadlessHost host;
  const RunResult result = run.finish(run.run(host));
  run.print_stats(
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count(),
      std::nullopt);
  return result;
}

}  // namespace retrace::host
