#pragma once
// The VGA's colour DAC: 256 entries of three 6-bit levels, reached through 3C7h/3C8h/3C9h. A mode
// set loads the table its BIOS gives that mode: for the 200-line graphics modes the first 64
// entries follow the 200-line monitor's rule (bits 0..2 blue, green, red; bit 4 intensity; colour
// 6 brown), for text mode the 64-colour rule (bits 0..2 at two thirds, bits 3..5 at one third).
#include <array>
#include <cstdint>

namespace retrace::platform {

struct DacEntry {
  uint8_t red, green, blue;  // 0..63
};

class Dac {
 public:
  void load_200_line_colours();
  void load_64_colour_table();

  void write_read_index(uint8_t value) {
    read_index_ = value;
    read_component_ = 0;
  }
  void write_write_index(uint8_t value) {
    write_index_ = value;
    write_component_ = 0;
  }
  void write_data(uint8_t value);
  uint8_t read_data();

  const DacEntry& entry(uint8_t index) const { return entries_[index]; }
  // 0x00RRGGBB of an entry, each 6-bit level widened to 8 bits.
  uint32_t rgb(uint8_t index) const;

 private:
  std::array<DacEntry, 256> entries_{};
  uint8_t read_index_ = 0, write_index_ = 0;
  int read_component_ = 0, write_component_ = 0;
};

// The colours of a 6-bit palette value on the 200-line monitor rule and on the 64-colour rule.
uint32_t rgb_200_line(uint8_t palette_value);
uint32_t rgb_64_colour(uint8_t palette_value);

}  // namespace retrace::platform
