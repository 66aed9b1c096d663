#pragma once
// The keyed byte encoding of the two text files. The byte at file offset n is decoded with the key
// text_starting_key + n (mod 256): add the key, then rotate by three bits, left for an odd key and
// right for an even one. Writing a file applies the inverse.
#include <cstdint>

namespace retrace {

// Under this key the 20h that replaces byte 0 of the wave text decodes to 10h, a blank, so the
// wave text always begins with a blank and is never empty.
inline constexpr uint8_t text_starting_key = 0x60;

// The key of file offset n.
constexpr uint8_t text_key_at(uint32_t offset) {
  return static_cast<uint8_t>(text_starting_key + offset);
}

constexpr uint8_t decode_text_byte(uint8_t stored, uint8_t key) {
  const uint8_t sum = static_cast<uint8_t>(stored + key);
  return (key & 1) ? static_cast<uint8_t>((sum << 3) | (sum >> 5))
                   : static_cast<uint8_t>((sum >> 3) | (sum << 5));
}

constexpr uint8_t encode_text_byte(uint8_t code, uint8_t key) {
  const uint8_t rotated = (key & 1) ? static_cast<uint8_t>((code >> 3) | (code << 5))
                                    : static_cast<uint8_t>((code << 3) | (code >> 5));
  return static_cast<uint8_t>(rotated - key);
}

}  // namespace retrace
