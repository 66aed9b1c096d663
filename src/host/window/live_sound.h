#pragma once
// The window's live sound: the session's speaker sound, the same samples a recording takes, played
// on the audio device as each refresh's sound is made.
#include "host/session/show_session.h"
#include "host/window/audio_output.h"

namespace retrace::host {

// Before the run: every refresh's sound goes to `device` too, whatever else is recorded.
void play_live_sound(ShowSession& session, AudioOutput& device);

}  // namespace retrace::host
