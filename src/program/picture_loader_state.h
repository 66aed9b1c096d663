#pragma once
// The picture loader's state: the coded picture and the load's arguments.
#include <array>
#include <cstddef>
#include <cstdint>

#include "program/formats.h"

namespace retrace {

struct PictureLoaderState {
  std::array<char, 13> file_name{"bild.pcm    "};  // the trailing spaces are no part of the name
  std::array<uint8_t, picture_buffer_size> picture_buffer{};
  uint8_t plane_mask = 0;
  uint16_t plane_count = 0;
  uint16_t plane_size = 0;
  uint16_t read_length = 0;
  uint16_t row_pitch = 0;
};

}  // namespace retrace
