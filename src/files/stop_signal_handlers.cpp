#include "files/stop_signal_handlers.h"

namespace retrace::files {

void catch_stop_signals(void (*handler)(int)) {
  for (const int signal_number : stop_signals) {
    struct sigaction inherited {};
    if (::sigaction(signal_number, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN)
      continue;
    struct sigaction caught {};
    caught.sa_handler = handler;
    sigemptyset(&caught.sa_mask);
    // As signal() does: a call the signal interrupts goes on afterwards.
    caught.sa_flags = SA_RESTART;
    ::sigaction(signal_number, &caught, nullptr);
  }
}

}  // namespace retrace::files
