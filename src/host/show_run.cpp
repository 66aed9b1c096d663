#include "host/show_run.h"

#include <cstdio>

#include "host/sound_note.h"

namespace retrace::host {

ShowRun::ShowRun(const ShowOptions& options)
    : options_(options),
      machine_({options.adapter, options.data, options.rom_font}),
      program_(std::make_unique<Program>(machine_)),
      typed_keys_(options.typed_keys) {}

ShowRun::~ShowRun() {
  machine_.set_observer(nullptr);
}

bool ShowRun::open(bool trace_wall_clock, std::string& error) {
  ObservationOptions observation = options_.observation;
  observation.trace_wall_clock = trace_wall_clock;
  if (!observation_.open(observation, error)) return false;
  if (!recording_.open(machine_, options_, error)) return false;
  typed_keys_.preload(machine_);
  return true;
}

RunResult ShowRun::run(ShowHost& host) {
  host_ = &host;
  machine_.set_observer(this);
  RunResult result = run_program(machine_, *program_);
  machine_.set_observer(nullptr);
  host_ = nullptr;
  return result;
}

RunResult ShowRun::finish(RunResult result) {
  std::string error;
  if (!observation_.finish(error) && result.status == 0) result = {3, error};
  if (!recording_.finish(machine_, error) && result.status == 0) result = {3, error};
  return result;
}

void ShowRun::print_stats(double wall_seconds, std::optional<WindowFigures> window) const {
  if (!options_.stats) return;
  print_run_stats({observation_.frames_seen(), machine_.clock().seconds_at(machine_.clock().now()),
                   wall_seconds, window},
                  stderr);
}

void ShowRun::frame_wait_began(platform::Machine& machine, uint32_t frame) {
  observation_.frame_wait_began(machine, *program_, frame);
  host_->frame_checked();
  // The first frame is where a show that asked for sound and plays silently says why, once.
  if (frame == 1) {
    if (const auto note = silent_sound_note(machine, *program_))
      std::fprintf(stderr, "retrace: %s\n", note->c_str());
  }
  if (options_.esc_after && frame == *options_.esc_after)
    machine.key_event(platform::scan_code_escape);
}

void ShowRun::retrace_began(platform::Machine&) {
  host_->retrace_began(*this);
}

void ShowRun::keystroke_awaited(platform::Machine&) {
  host_->keystroke_awaited(*this);
}

void ShowRun::port_written(uint64_t clock, uint16_t port, uint8_t value) {
  if (observation_.wants_port_writes()) observation_.port_written(clock, port, value);
}

}  // namespace retrace::host
