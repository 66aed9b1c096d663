/*
 * Turns the --type text into keystrokes, then hands them to the emulated BIOS buffer in order. The
 * feeder keeps its place in next_, so preload and each later feed carry on where the last one
 * stopped.
 */
#include "host/session/typed_keys.h"

#include "platform/bios/keyboard_layout.h"
#include "platform/board/keyboard_controller.h"

namespace retrace::host {

std::optional<std::vector<TypedKeystroke>> parse_typed_keys(const std::string& text,
                                                            std::string& error) {
  std::vector<TypedKeystroke> keys;
  static const std::string escape_name = "<esc>";
  for (size_t i = 0; i < text.size();) {
    if (text.compare(i, escape_name.size(), escape_name) == 0) {
      // The low byte, 0x1B, is the ASCII code of Esc.
      keys.push_back({static_cast<uint16_t>(platform::scan_code_escape << 8 | 0x1B),
                      static_cast<uint8_t>(platform::scan_code_escape | platform::break_code_bit)});
      i += escape_name.size();
      continue;
    }
    const uint8_t character = static_cast<uint8_t>(text[i]);
    const auto key = platform::key_for_character(character);
    if (!key) {
      // Positions count from 1 in the raw text, where "<esc>" takes five: an untypable character
      // right after it is reported at 6.
      error = "--type: no key types the character at position " + std::to_string(i + 1) +
              " (use printable ASCII, or <esc> for the Esc key)";
      return std::nullopt;
    }
    keys.push_back({static_cast<uint16_t>(key->scan_code << 8 | character),
                    static_cast<uint8_t>(key->scan_code | platform::break_code_bit)});
    ++i;
  }
  return keys;
}

void TypedKeyFeeder::preload(platform::Machine& machine) {
  feed(machine);
  // Each typed key went down and came up: port 60h holds the last one's release code.
  if (!keys_.empty()) machine.keyboard().receive(keys_.back().release_code);
}

bool TypedKeyFeeder::feed(platform::Machine& machine) {
  bool gave = false;
  // next_ moves on only after push_key accepts the key, so a refused one is offered again next
  // time.
  while (next_ < keys_.size() && machine.bios().push_key(keys_[next_].bios_key)) {
    ++next_;
    gave = true;
  }
  return gave;
}

}  // namespace retrace::host
