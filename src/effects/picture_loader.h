#pragma once
// The picture loader: bild.pcm, run-length coded, decoded plane by plane into picture_scratch
// (video memory offsets 16000 onwards) and then copied, all four planes at once through the
// latches, to the top 100 rows of the split area.
#include <array>
#include <cstddef>
#include <cstdint>

namespace retrace {

struct Program;

inline constexpr size_t picture_buffer_size = 15000;

struct PictureLoaderState {
  std::array<char, 13> file_name{"bild.pcm    "};  // the trailing spaces are no part of the name
  std::array<uint8_t, picture_buffer_size> picture_buffer{};
  uint8_t plane_mask = 0;
  uint16_t plane_count = 0;
  uint16_t plane_size = 0;
  uint16_t read_length = 0;
  uint16_t row_pitch = 0;
};

void load_picture(Program& program, uint16_t plane_count, uint16_t plane_size, uint16_t read_length,
                  uint16_t row_pitch);

}  // namespace retrace
