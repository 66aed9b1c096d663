#pragma once
// Keys from the host's keyboard to the emulated one. The emulated keyboard is the 83-key kind: one
// make code per key (scan code set 1), its break code is make + 80h, and keys that later keyboards
// added (the separate arrows and editing block, right Ctrl and Alt) send the codes of their keypad
// or left-hand twins, with no E0h prefix, which the BIOS here would not understand.
#include <SDL_scancode.h>

#include <cstdint>
#include <optional>

#include "host/session/key_relay.h"

namespace retrace::host {

// The make code of a host key, or nullopt for a key the emulated keyboard does not have.
std::optional<uint8_t> pc_make_code(SDL_Scancode scancode);

}  // namespace retrace::host
