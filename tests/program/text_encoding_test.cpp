#include "program/text_encoding.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace retrace {
namespace {

TEST(TextEncoding, EveryCodeAtEveryKeySurvivesEncodeThenDecode) {
  for (int key = 0; key < 256; ++key) {
    std::array<bool, 256> stored_seen{};
    for (int code = 0; code < 256; ++code) {
      const uint8_t stored = encode_text_byte(uint8_t(code), uint8_t(key));
      ASSERT_EQ(decode_text_byte(stored, uint8_t(key)), code) << "key " << key;
      // One stored byte per code: a file can hold any code at any offset.
      ASSERT_FALSE(stored_seen[stored]) << "key " << key << " code " << code;
      stored_seen[stored] = true;
    }
  }
}

// Worked by hand from the rule: add the key (dropping the carry), then rotate by three bits,
// left under an odd key and right under an even one.
TEST(TextEncoding, DecodesByTheKeyedAddAndRotate) {
  struct Case {
    uint8_t stored, key, code;
  };
  constexpr Case cases[] = {
      {0x00, 0x01, 0x08},  // odd key: 01h rotated left by 3
      {0x00, 0x02, 0x40},  // even key: 02h rotated right by 3
      {0xF0, 0x21, 0x88},  // sum 111h: the carry is dropped, 11h rotated left
      {0xF0, 0x22, 0x42},  // sum 112h: 12h rotated right
      {0xFF, 0x01, 0x00},  // sum 100h: 0, the end of a text
      {0x80, 0x00, 0x10},  // key 0 is even
      {0x07, 0xFF, 0x30},  // key FFh is odd: sum 06h
      {0x20, 0x00, 0x04},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decode_text_byte(c.stored, c.key), c.code)
        << "stored " << int(c.stored) << " key " << int(c.key);
  }
}

// The direction comes from the key, so one stored byte read at offsets of different parity is
// rotated both ways; 256 offsets on, the key and the code come back.
TEST(TextEncoding, KeyOfAnOffsetSetsTheRotation) {
  EXPECT_EQ(text_key_at(0), text_starting_key);
  EXPECT_EQ(text_key_at(256), text_key_at(0));
  EXPECT_EQ(text_key_at(300), text_key_at(44));
  const uint8_t stored = 0x5A;
  for (uint32_t offset = 0; offset < 256; ++offset) {
    const uint8_t key = text_key_at(offset);
    const uint8_t sum = uint8_t(stored + key);
    const uint8_t left = uint8_t(sum << 3 | sum >> 5);
    const uint8_t right = uint8_t(sum >> 3 | sum << 5);
    EXPECT_EQ(decode_text_byte(stored, key), (key & 1) ? left : right) << "offset " << offset;
    EXPECT_EQ(decode_text_byte(stored, text_key_at(offset + 256)), decode_text_byte(stored, key));
  }
}

// The wave text's byte 0 is always read as 20h under the starting key: that must give a code that
// shows as a blank and does not end the text, or every wave text would be empty.
TEST(TextEncoding, TheWaveTextsFirstByteDecodesToABlank) {
  const uint8_t first = decode_text_byte(0x20, text_starting_key);
  EXPECT_GE(first, 1);
  EXPECT_LE(first, 32);
  EXPECT_NE(first, 1) << "a hold";
  EXPECT_NE(first, 2) << "the reveal";
}

}  // namespace
}  // namespace retrace
