#pragma once
// The headless recorder: runs the show without a window or audio device, as fast as it can, in
// virtual time, writing the outputs it is asked for.
#include "host/show_outputs.h"

namespace retrace::host {

RunResult run_headless(const ShowOptions& options);

}  // namespace retrace::host
