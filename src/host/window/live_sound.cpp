#include "host/window/live_sound.h"

namespace retrace::host {

void play_live_sound(ShowSession& session, AudioOutput& device) {
  session.sound().add_sink([&device](std::span<const int16_t> samples) { device.play(samples); });
}

}  // namespace retrace::host
