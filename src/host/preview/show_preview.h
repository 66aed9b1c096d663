#pragma once
// For authors: the show's screen and sound as the player gives them, taken from a headless run of
// the player's own code.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <span>

#include "files/png_io.h"
#include "host/session/show_session.h"

namespace retrace::host {

// The screen (640x400 on VGA) with the picture from `file_bytes` (a bild.pcm) in place: the
// player's own display set-up and picture loader run on an emulated machine, every plane shown as
// after the reveal, and one refresh scanned out. The rest of the screen is black, but for the strip
// at the bottom that repeats the picture's top rows.
platform::Picture picture_screen(std::span<const uint8_t> file_bytes,
                                 platform::AdapterKind adapter = platform::AdapterKind::vga);

// The screen of `options`' show at `frame` (0: the first frame whose retrace wait begins with
// every plane shown, that is the first in which the picture and the big letters show, looked for
// within `frame_limit` frames), scanned out at that frame's wait exactly as --screenshot takes
// it. Nothing else is recorded. Nullopt when the frame never comes: the show never reveals in
// time, or ends first (then `ended` holds how).
std::optional<uint32_t> preview_frame(const SessionOptions& options, uint32_t frame,
                                      uint32_t frame_limit, platform::Picture& screen,
                                      RunResult& ended);

// The sound of `options`' show (answered Y at the prompt) from the first tick of its sample
// player on, `seconds` long, at default_output_rate through the speaker synthesis of
// `options.sound_model`: exactly the samples a --record-audio run holds from that tick on.
// `first_tick_sample` receives where in such a recording that tick falls. Fails with the reason
// when the show ends before (`seconds` worth of sound has been played or the sound never starts).
bool render_as_played(const SessionOptions& options, double seconds, std::vector<int16_t>& samples,
                      uint64_t& first_tick_sample, std::string& error);

}  // namespace retrace::host
