#pragma once
// The US keyboard layout the BIOS translates scan codes with, and its inverse for typed keys.
#include <cstdint>
#include <optional>

namespace retrace::platform {

inline constexpr uint8_t scan_code_left_shift = 0x2A;
inline constexpr uint8_t scan_code_right_shift = 0x36;

// The character a key gives, 0 for none.
uint8_t character_for_scan_code(uint8_t make_code, bool shifted);

struct TypedKey {
  uint8_t scan_code;
  bool shifted;
};
// The key (and shift) that types `character`, if the layout has one.
std::optional<TypedKey> key_for_character(uint8_t character);

}  // namespace retrace::platform
