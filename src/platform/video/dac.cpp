#include "platform/video/dac.h"

namespace retrace::platform {
namespace {

uint8_t widen(uint8_t level) {
  return static_cast<uint8_t>((level << 2) | (level >> 4));
}

DacEntry levels_200_line(uint8_t v) {
  const uint8_t intensity = (v & 0x10) ? 0x15 : 0;
  DacEntry e{static_cast<uint8_t>(((v & 4) ? 0x2A : 0) + intensity),
             static_cast<uint8_t>(((v & 2) ? 0x2A : 0) + intensity),
             static_cast<uint8_t>(((v & 1) ? 0x2A : 0) + intensity)};
  if ((v & 0x17) == 0x06) e.green = 0x15;  // the monitor shows dark yellow as brown
  return e;
}

DacEntry levels_64_colour(uint8_t v) {
  auto level = [v](int primary_bit, int secondary_bit) {
    return static_cast<uint8_t>(((v >> primary_bit) & 1) * 0x2A +
                                ((v >> secondary_bit) & 1) * 0x15);
  };
  return {level(2, 5), level(1, 4), level(0, 3)};
}

uint32_t pack(const DacEntry& e) {
  return uint32_t{widen(e.red)} << 16 | uint32_t{widen(e.green)} << 8 | widen(e.blue);
}

}  // namespace

uint32_t rgb_200_line(uint8_t palette_value) {
  return pack(levels_200_line(palette_value & 0x3F));
}
uint32_t rgb_64_colour(uint8_t palette_value) {
  return pack(levels_64_colour(palette_value & 0x3F));
}

void Dac::load_200_line_colours() {
  for (int i = 0; i < 64; ++i) entries_[i] = levels_200_line(static_cast<uint8_t>(i));
}

void Dac::load_64_colour_table() {
  for (int i = 0; i < 64; ++i) entries_[i] = levels_64_colour(static_cast<uint8_t>(i));
}

void Dac::write_data(uint8_t value) {
  DacEntry& e = entries_[write_index_];
  const uint8_t level = value & 0x3F;
  if (write_component_ == 0) e.red = level;
  if (write_component_ == 1) e.green = level;
  if (write_component_ == 2) e.blue = level;
  if (++write_component_ == 3) {
    write_component_ = 0;
    ++write_index_;
  }
}

uint8_t Dac::read_data() {
  const DacEntry& e = entries_[read_index_];
  const uint8_t level = read_component_ == 0 ? e.red : read_component_ == 1 ? e.green : e.blue;
  if (++read_component_ == 3) {
    read_component_ = 0;
    ++read_index_;
  }
  return level;
}

uint32_t Dac::rgb(uint8_t index) const {
  return pack(entries_[index]);
}

}  // namespace retrace::platform
