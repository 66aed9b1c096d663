#pragma once
// The headless recorder: runs the show without a window or audio device, as fast as it can, in
// virtual time, writing the outputs it is asked for.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/record/observation.h"
#include "host/run_program.h"
#include "host/sound/speaker_synthesis.h"
#include "host/typed_keys.h"
#include "platform/machine.h"

namespace retrace::host {

struct ShowOptions {
  platform::AdapterKind adapter = platform::AdapterKind::vga;
  std::shared_ptr<platform::DataSource> data;
  std::array<uint8_t, 1024> rom_font = platform::builtin_rom_font();
  std::vector<TypedKeystroke> typed_keys;
  std::optional<uint32_t> esc_after;
  ObservationOptions observation;
  bool stats = false;
  SoundModel sound_model = SoundModel::speaker;
  std::string record_audio_path;  // empty: none
  std::string record_path;        // empty: none
  int record_scale = 1;
};

RunResult run_headless(const ShowOptions& options);

// What every host does as a frame's wait begins, beside observing it: in the first frame, the one
// line on why a show that asked for sound plays silently; in the --esc-after frame, Esc.
void begin_frame(platform::Machine& machine, const Program& program, const ShowOptions& options,
                 uint32_t frame);

}  // namespace retrace::host
