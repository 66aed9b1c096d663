#pragma once
// Runs the program in-process on an emulated machine, as the headless recorder does, and records
// what a test wants to look at: the state of every frame at the moment its retrace wait begins,
// and every port write of the program with the frame it fell in.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/session/show_session.h"
#include "platform/machine.h"
#include "program/program.h"

namespace retrace::test_support {

struct FrameRecord {
  uint32_t frame = 0;
  bool pause = false;
  uint16_t start_address = 0;  // what CRTC 0Ch/0Dh hold now
  uint8_t plane_enable = 0;
  uint8_t draw_phase = 0;
  uint16_t scroll_position = 0;
  uint16_t scroll_text_position = 0;
};

struct PortWrite {
  uint32_t frame;  // 0 before frame 1's wait; n from frame n's wait until frame n+1's
  uint64_t clock;
  uint16_t port;
  uint8_t value;
};

struct ShowSetup {
  platform::AdapterKind adapter = platform::AdapterKind::vga;
  std::shared_ptr<platform::DataSource> data;
  std::string typed = "n";         // as --type: in the keyboard buffer before the program starts
  std::optional<uint32_t> esc_at;  // Esc goes down when this frame's wait begins
  // Called at every frame's wait, after the frame has been recorded.
  std::function<void(platform::Machine&, const Program&, uint32_t)> on_frame;
  // Called when the program waits for a key with the buffer empty; may push keys. With nothing
  // pushed and no typed key left, the run stops with status 2, as a headless run does.
  std::function<void(platform::Machine&, const Program&)> on_key_wait;
  // Called once the machine is made, before the program starts.
  std::function<void(platform::Machine&)> on_start;
  // Called at every port write of the program and its timer handler, as it is made.
  std::function<void(const Program&, uint16_t port, uint8_t value)> on_port_write;
  // Off for long runs with sound, whose timer handler writes millions of times.
  bool record_port_writes = true;
};

struct ShowRun {
  std::unique_ptr<host::ShowSession> session;
  platform::Machine* machine = nullptr;  // the session's
  Program* program = nullptr;            // the session's
  host::RunResult result;
  std::vector<FrameRecord> frames;
  std::vector<PortWrite> writes;

  // The frame record of frame n (1-based).
  const FrameRecord& frame(uint32_t n) const { return frames.at(n - 1); }
  // The program's writes to `port` in frame n's span.
  std::vector<uint8_t> writes_in(uint32_t frame, uint16_t port) const;
};

ShowRun run_show(const ShowSetup& setup);

}  // namespace retrace::test_support
