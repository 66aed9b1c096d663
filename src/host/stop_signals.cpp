#include "host/stop_signals.h"

#include <atomic>

#include "files/stop_signal_handlers.h"
#include "platform/machine_observer.h"

namespace retrace::host {
namespace {
// Written by the handler and read by the show's thread as well as the main one: a lock-free
// atomic is safe in a signal handler and between threads, where a volatile is only the former.
std::atomic<int> stop_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);
extern "C" void note_stop_signal(int n) {
  stop_signal.store(n, std::memory_order_relaxed);
}
}  // namespace

void install_stop_signals() {
  // A closed terminal (SIGHUP) and a reader gone from a pipe (SIGPIPE) end the run like Ctrl-C:
  // every output finished. With SIGPIPE noted, a write to the closed pipe fails instead.
  files::catch_stop_signals(note_stop_signal);
}

int pending_stop_signal() {
  return stop_signal.load(std::memory_order_relaxed);
}

void stop_if_signalled() {
  if (const int n = pending_stop_signal()) throw platform::MachineStop{stopped_by_signal(n), ""};
}

}  // namespace retrace::host
