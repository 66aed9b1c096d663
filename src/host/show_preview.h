#pragma once
// For authors: the show's screen and sound as the player gives them, taken from a headless run of
// the player's own code.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/headless_host.h"

namespace retrace::host {

// The first frame whose retrace wait begins with every plane shown, that is the first frame in
// which the picture and the big letters show, within `frame_limit` frames. The show runs from
// `options` (its data, adapter, typed keys); nothing is recorded. Nullopt when the show never
// reveals them in time, or ends first (then `ended` holds how).
std::optional<uint32_t> first_revealed_frame(const ShowOptions& options, uint32_t frame_limit,
                                             RunResult& ended);

// The sound of `options`' show (answered Y at the prompt) from the first tick of its sample
// player on, `seconds` long, at default_output_rate through the speaker synthesis of
// `options.sound_model`: exactly the samples a --record-audio run holds from that tick on.
// `first_tick_sample` receives where in such a recording that tick falls. Fails with the reason
// when the show ends before (`seconds` worth of sound has been played or the sound never starts).
bool render_as_played(const ShowOptions& options, double seconds, std::vector<int16_t>& samples,
                      uint64_t& first_tick_sample, std::string& error);

}  // namespace retrace::host
