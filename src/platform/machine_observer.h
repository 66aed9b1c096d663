#pragma once
// What the host sees of the machine: the moments it may look (a frame's retrace wait beginning, a
// vertical retrace starting), the program's port writes, and a keystroke wait with nothing typed.
// An observer may stop the run by throwing MachineStop from any of these.
#include <cstdint>
#include <string>

#include "platform/exit_status.h"

namespace retrace::platform {

class Machine;

class MachineObserver {
 public:
  virtual ~MachineObserver() = default;

  // The program begins its wait for the vertical retrace of frame `frame` (1, 2, ... counted from
  // the mode set to 0Eh): the moment after that frame's drawing.
  virtual void frame_wait_began(Machine&, uint32_t /*frame*/) {}
  // A vertical retrace starts: the refresh that ends here may be scanned out now, before the
  // adapter takes the next start address.
  virtual void retrace_began(Machine&) {}
  // The BIOS was asked for a keystroke and its buffer is empty.
  virtual void keystroke_awaited(Machine&) {}
  // A port write of the program or of its interrupt handler (not of the BIOS or DOS).
  virtual void port_written(uint64_t /*timer_clock*/, uint16_t /*port*/, uint8_t /*value*/) {}
};

// Ends a run from the host's side (a closed window, a signal, a headless run short of keys).
struct MachineStop {
  ExitStatus status;
  std::string message;
};

}  // namespace retrace::platform
