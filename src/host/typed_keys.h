#pragma once
// Keys given on the command line (--type): each character is one key, "<esc>" is the Esc key.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace retrace::host {

struct TypedKeystroke {
  uint16_t bios_key;     // scan code << 8 | character, as the BIOS buffer holds it
  uint8_t release_code;  // what port 60h holds after the key comes up
};

// Fails (nullopt, with the reason) on a character that no key types.
std::optional<std::vector<TypedKeystroke>> parse_typed_keys(const std::string& text,
                                                            std::string& error);

}  // namespace retrace::host
