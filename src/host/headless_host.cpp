#include "host/headless_host.h"

#include <chrono>
#include <cstdio>

#include "host/record/recording.h"
#include "host/run_stats.h"
#include "host/sound_note.h"
#include "host/stop_signals.h"

namespace retrace::host {

void begin_frame(platform::Machine& machine, const Program& program, const ShowOptions& options,
                 uint32_t frame) {
  if (frame == 1) {
    if (const auto note = silent_sound_note(machine, program))
      std::fprintf(stderr, "retrace: %s\n", note->c_str());
  }
  if (options.esc_after && frame == *options.esc_after)
    machine.key_event(platform::scan_code_escape);
}

namespace {

class HeadlessObserver : public platform::MachineObserver {
 public:
  HeadlessObserver(const ShowOptions& options, Observation& observation, const Program& program,
                   TypedKeyFeeder& keys, Recording& recording)
      : options_(options),
        observation_(observation),
        program_(program),
        keys_(keys),
        recording_(recording) {}

  void frame_wait_began(platform::Machine& machine, uint32_t frame) override {
    observation_.frame_wait_began(machine, program_, frame);
    begin_frame(machine, program_, options_, frame);
  }
  void retrace_began(platform::Machine& machine) override {
    recording_.refresh(machine);
    stop_if_signalled();
  }
  void keystroke_awaited(platform::Machine& machine) override {
    if (!keys_.feed(machine)) {
      throw platform::MachineStop{
          2,
          "the show waits for a key and none is left: give it with --type (for example --type n)"};
    }
  }
  void port_written(uint64_t clock, uint16_t port, uint8_t value) override {
    if (observation_.wants_port_writes()) observation_.port_written(clock, port, value);
  }

 private:
  const ShowOptions& options_;
  Observation& observation_;
  const Program& program_;
  TypedKeyFeeder& keys_;
  Recording& recording_;
};

}  // namespace

RunResult run_headless(const ShowOptions& options) {
  const auto wall_start = std::chrono::steady_clock::now();
  Observation observation;
  std::string error;
  if (!observation.open(options.observation, error)) return {3, error};

  platform::Machine machine({options.adapter, options.data, options.rom_font});
  auto program = std::make_unique<Program>(machine);
  TypedKeyFeeder keys(options.typed_keys);
  keys.preload(machine);
  Recording recording;
  if (!recording.open(machine, options, error)) return {3, error};
  recording.show_progress_on_terminal(options.esc_after);
  HeadlessObserver observer(options, observation, *program, keys, recording);
  machine.set_observer(&observer);

  RunResult result = run_program(machine, *program);
  machine.set_observer(nullptr);
  if (!observation.finish(error) && result.status == 0) result = {3, error};
  if (!recording.finish(machine, error) && result.status == 0) result = {3, error};

  if (options.stats) {
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
    print_run_stats({observation.frames_seen(), machine.clock().seconds_at(machine.clock().now()),
                     wall, std::nullopt},
                    stderr);
  }
  return result;
}

}  // namespace retrace::host
