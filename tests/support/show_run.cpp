#include "support/show_run.h"

#include <stdexcept>

#include "host/headless_host.h"
#include "host/typed_keys.h"

namespace retrace::test_support {
namespace {

class Recorder : public platform::MachineObserver {
 public:
  Recorder(const ShowSetup& setup, ShowRun& run, host::TypedKeyFeeder& keys)
      : setup_(setup), run_(run), keys_(keys) {}

  void frame_wait_began(platform::Machine& machine, uint32_t frame) override {
    const Program& program = *run_.program;
    run_.frames.push_back({frame, program.control.pause_count != 0,
                           machine.video().crtc().start_address(),
                           machine.video().attributes().reg(0x12), program.control.draw_phase,
                           program.control.scroll_position, program.scroller.scroll_text_position});
    if (setup_.on_frame) setup_.on_frame(machine, program, frame);
    if (setup_.esc_at && frame == *setup_.esc_at) machine.key_event(platform::scan_code_escape);
  }
  void keystroke_awaited(platform::Machine& machine) override {
    if (setup_.on_key_wait) setup_.on_key_wait(machine, *run_.program);
    if (machine.bios().keys_buffered() == 0 && !keys_.feed(machine))
      throw platform::MachineStop{ExitStatus::usage, "no key left"};
  }
  void port_written(uint64_t clock, uint16_t port, uint8_t value) override {
    if (setup_.record_port_writes)
      run_.writes.push_back({run_.machine->frame_number(), clock, port, value});
    if (setup_.on_port_write) setup_.on_port_write(*run_.program, port, value);
  }

 private:
  const ShowSetup& setup_;
  ShowRun& run_;
  host::TypedKeyFeeder& keys_;
};

}  // namespace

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
  ShowRun run;
  run.machine = std::make_unique<platform::Machine>(
      platform::MachineConfig{setup.adapter, setup.data, platform::builtin_rom_font()});
  run.program = std::make_unique<Program>(*run.machine);
  host::TypedKeyFeeder keys(std::move(*typed));
  keys.preload(*run.machine);
  Recorder recorder(setup, run, keys);
  run.machine->set_observer(&recorder);
  if (setup.on_start) setup.on_start(*run.machine);
  run.result = host::run_program(*run.machine, *run.program);
  run.machine->set_observer(nullptr);
  return run;
}

}  // namespace retrace::test_support
