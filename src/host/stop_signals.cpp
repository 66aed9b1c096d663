#include "host/stop_signals.h"

#include <csignal>

#include "platform/machine_observer.h"

namespace retrace::host {
namespace {
volatile std::sig_atomic_t stop_signal = 0;
extern "C" void note_stop_signal(int n) {
  stop_signal = n;
}
}  // namespace

void install_stop_signals() {
  std::signal(SIGINT, note_stop_signal);
  std::signal(SIGTERM, note_stop_signal);
}

int pending_stop_signal() {
  return stop_signal;
}

void stop_if_signalled() {
  if (const int n = stop_signal) throw platform::MachineStop{128 + n, ""};
}

}  // namespace retrace::host
