/*
 * Two tables indexed by scan code serve both directions: indexing turns a key into its character,
 * and searching turns a character back into a key.
 */
#include "platform/bios/keyboard_layout.h"

#include <string_view>

namespace retrace::platform {
namespace {

// Characters of scan codes 00h..39h, unshifted and shifted; '\0' for keys without one.
constexpr std::string_view plain = std::string_view(
    "\0\x1b"
    "1234567890-=\b\tqwertyuiop[]\r\0asdfghjkl;'`\0\\zxcvbnm,./\0*\0 ",
    58);
// The length is given because a view made from the bare literal would end at its first '\0', here
// at once.
constexpr std::string_view shifted_keys = std::string_view(
    "\0\x1b"
    "!@#$%^&*()_+\b\tQWERTYUIOP{}\r\0ASDFGHJKL:\"~\0|ZXCVBNM<>?\0*\0 ",
    58);

}  // namespace

uint8_t character_for_scan_code(uint8_t make_code, bool shifted) {
  const std::string_view& table = shifted ? shifted_keys : plain;
  return make_code < table.size() ? static_cast<uint8_t>(table[make_code]) : 0;
}

std::optional<TypedKey> key_for_character(uint8_t character) {
  // Zero marks keys without a character, so a search for it would find the first such entry, 1Dh.
  if (character == 0) return std::nullopt;
  for (uint8_t code = 1; code < plain.size(); ++code) {
    if (static_cast<uint8_t>(plain[code]) == character) return TypedKey{code, false};
  }
  // The shifted table comes second, so '*' gives 37h unshifted and not 09h with shift.
  for (uint8_t code = 1; code < shifted_keys.size(); ++code) {
    if (static_cast<uint8_t>(shifted_keys[code]) == character) return TypedKey{code, true};
  }
  return std::nullopt;
}

}  // namespace retrace::platform
