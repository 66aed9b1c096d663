/*
 * Runs a whole show inside the test's own process and keeps what it did. run_show turns a
 * ShowSetup into session options, then runs the session with a Recorder as its host. The session
 * calls the Recorder back as it goes; each callback appends to the ShowRun or hands control to a
 * hook of the setup, where one is set.
 */
#include "support/show_run.h"

#include <stdexcept>

namespace retrace::test_support {
namespace {

class Recorder : public host::SessionHost {
 public:
  Recorder(const ShowSetup& setup, ShowRun& run) : setup_(setup), run_(run) {}

  void frame_began(host::ShowSession& session, uint32_t frame) override {
    const platform::Machine& machine = session.machine();
    const Program& program = session.program();
    // Noted before the hook runs, so what the hook changes in the machine is not in this frame's
    // entry.
    run_.frames.push_back({frame, program.control.pause_count != 0,
                           machine.video().crtc().start_address(),
                           machine.video().attributes().reg(0x12), program.control.draw_phase,
                           program.control.scroll_position, program.scroller.scroll_text_position});
    if (setup_.on_frame) setup_.on_frame(session.machine(), program, frame);
  }
  void retrace_began(host::ShowSession&) override {}
  void keystroke_awaited(host::ShowSession& session) override {
    if (setup_.on_key_wait) setup_.on_key_wait(session.machine(), session.program());
  }
  void typed_keys_exhausted(host::ShowSession&) override {
    // Leaves the callback by exception, so a show that wants more keys than the setup typed ends
    // here instead of waiting.
    throw platform::MachineStop{ExitStatus::usage, "no key left"};
  }
  // True even when nothing is recorded, as on_port_write needs the writes too.
  bool wants_port_writes() const override { return true; }
  void port_written(host::ShowSession& session, uint64_t clock, uint16_t port,
                    uint8_t value) override {
    if (setup_.record_port_writes)
      run_.writes.push_back({session.machine().frame_number(), clock, port, value});
    if (setup_.on_port_write) setup_.on_port_write(session.program(), port, value);
  }

 private:
  const ShowSetup& setup_;
  ShowRun& run_;
};

}  // namespace

// Keeps order and repeats: writes of 5, 5, 7 give {5, 5, 7}, and a frame without any gives an
// empty list.
std::vector<uint8_t> ShowRun::writes_in(uint32_t frame, uint16_t port) const {
  std::vector<uint8_t> values;
  for (const PortWrite& w : writes) {
    if (w.frame == frame && w.port == port) values.push_back(w.value);
  }
  return values;
}

ShowRun run_show(const ShowSetup& setup) {
  std::string error;
  auto typed = host::parse_typed_keys(setup.typed, error);
  if (!typed) throw std::invalid_argument(error);
  host::SessionOptions options;
  options.adapter = setup.adapter;
  options.data = setup.data;
  options.typed_keys = std::move(*typed);
  options.esc_after = setup.esc_at;
  ShowRun run;
  run.session = std::make_unique<host::ShowSession>(options);
  // Both pointers lead into the heap-held session, so they survive a move of the ShowRun but not
  // the end of its session.
  run.machine = &run.session->machine();
  run.program = &run.session->program();
  Recorder recorder(setup, run);
  if (setup.on_start) setup.on_start(*run.machine);
  run.result = run.session->run(recorder);
  return run;
}

}  // namespace retrace::test_support
