#include "check/big_font.h"

#include <algorithm>
#include <cstring>

namespace retrace::kit {

static_assert(sizeof(BigFont) == big_font_size, "BigFont must be the file, byte for byte");

namespace {

uint8_t column_bit(int column) {
  return static_cast<uint8_t>(0x80 >> (column % 8));
}

}  // namespace

int glyph_pixel(const BigFont& font, int glyph, int row, int column) {
  int value = 0;
  for (int bank = 0; bank < big_font_bank_count; ++bank) {
    if (font.banks[bank][glyph][row][column / 8] & column_bit(column)) value |= 1 << bank;
  }
  return value;
}

void set_glyph_pixel(BigFont& font, int glyph, int row, int column, int value) {
  for (int bank = 0; bank < big_font_bank_count; ++bank) {
    uint8_t& byte = font.banks[bank][glyph][row][column / 8];
    if (value & (1 << bank)) {
      byte |= column_bit(column);
    } else {
      byte &= static_cast<uint8_t>(~column_bit(column));
    }
  }
}

GlyphRow glyph_row(const BigFont& font, int glyph, int row) {
  GlyphRow values{};
  for (int bank = 0; bank < big_font_bank_count; ++bank) {
    for (int byte = 0; byte < big_glyph_row_bytes; ++byte) {
      const unsigned bits = font.banks[bank][glyph][row][byte];
      uint8_t* eight = values.data() + byte * 8;
      for (int column = 0; column < 8; ++column) {
        eight[column] |= static_cast<uint8_t>((bits >> (7 - column) & 1u) << bank);
      }
    }
  }
  return values;
}

void set_glyph_row(BigFont& font, int glyph, int row, const GlyphRow& values) {
  static_assert(big_font_bank_count == 3);
  for (int byte = 0; byte < big_glyph_row_bytes; ++byte) {
    unsigned bank_bits[big_font_bank_count] = {};
    const uint8_t* eight = values.data() + byte * 8;
    for (int column = 0; column < 8; ++column) {
      const unsigned value = eight[column];
      const unsigned bit = 0x80u >> column;
      if (value & 1u) bank_bits[0] |= bit;
      if (value & 2u) bank_bits[1] |= bit;
      if (value & 4u) bank_bits[2] |= bit;
    }
    for (int bank = 0; bank < big_font_bank_count; ++bank) {
      font.banks[bank][glyph][row][byte] = static_cast<uint8_t>(bank_bits[bank]);
    }
  }
}

bool glyph_is_blank(const BigFont& font, int glyph) {
  for (int bank = 0; bank < big_font_bank_count; ++bank) {
    for (const auto& row : font.banks[bank][glyph]) {
      for (uint8_t byte : row) {
        if (byte) return false;
      }
    }
  }
  return true;
}

BigFont big_font_from_bytes(std::span<const uint8_t> bytes) {
  BigFont font{};
  const size_t count = std::min(bytes.size(), sizeof font);
  if (count) std::memcpy(&font, bytes.data(), count);
  return font;
}

std::vector<uint8_t> big_font_to_bytes(const BigFont& font) {
  const auto* first = reinterpret_cast<const uint8_t*>(&font);
  return std::vector<uint8_t>(first, first + sizeof font);
}

std::string describe_big_font_code(int code) {
  std::string name = std::to_string(code);
  if (code == ' ') return name + " (space)";
  if (code > ' ' && code < 127) name += std::string(" '") + static_cast<char>(code) + "'";
  return name;
}

}  // namespace retrace::kit
