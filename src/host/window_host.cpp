#include "host/window_host.h"

namespace retrace::host {

RunResult run_window(const ShowOptions&, const WindowOptions&) {
  return {3, "no window on this build; run with --headless"};
}

}  // namespace retrace::host
