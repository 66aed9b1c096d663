#pragma once
// Pictures for the loader's tests and the model of where the loader puts them.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "kit/picture_codec.h"
#include "platform/video/video_memory.h"

namespace retrace::test_support {

using Bytes = std::vector<uint8_t>;

inline constexpr uint16_t scratch_start = 16000;
inline constexpr uint16_t row_pitch = 160;
inline constexpr uint16_t shown_row_bytes = 80;
inline constexpr int picture_rows = 100;
inline constexpr int decoded_planes = 3;

// Three different planes with literal pairs and runs of odd length; the last two bytes of each
// are zero, so the kit can code them as they are.
inline kit::PicturePlanes patterned_planes() {
  kit::PicturePlanes planes{};
  for (int p = 0; p < decoded_planes; ++p) {
    for (size_t i = 0; i < retrace::picture_plane_size; ++i) {
      const size_t row = i / kit::picture_row_bytes;
      const size_t x = i % kit::picture_row_bytes;
      // A literal pair opens each row, then runs of 11 bytes (so the tokens that follow them
      // stand at odd places).
      planes[p][i] = x < 2 ? static_cast<uint8_t>(row * 3 + x + p)
                           : static_cast<uint8_t>((row / (p + 1)) * 37 + (x / 11) * 11 + p);
    }
    planes[p][retrace::picture_plane_size - 2] = 0;
    planes[p][retrace::picture_plane_size - 1] = 0;
  }
  return planes;
}

inline Bytes encode_planes(const kit::PicturePlanes& planes) {
  Bytes stream;
  for (const auto& plane : planes) {
    const Bytes coded = kit::encode_plane(plane);
    stream.insert(stream.end(), coded.begin(), coded.end());
  }
  return stream;
}

inline std::array<Bytes, decoded_planes> as_decoded(const kit::PicturePlanes& planes) {
  std::array<Bytes, decoded_planes> decoded;
  for (int p = 0; p < decoded_planes; ++p) decoded[p].assign(planes[p].begin(), planes[p].end());
  return decoded;
}

// The whole of video memory after a load whose decoded planes (each from offset 16000 on, an
// overrun included) are `decoded`: picture_scratch holds them, and rows 0..99 of 160 bytes hold
// their first 8000 bytes, 80 to a row, in planes 0..2; everything else is zero.
inline platform::VideoMemory expected_memory(const std::array<Bytes, decoded_planes>& decoded) {
  platform::VideoMemory expected{};
  for (int p = 0; p < decoded_planes; ++p) {
    std::copy(decoded[p].begin(), decoded[p].end(), expected.planes[p].begin() + scratch_start);
    for (int row = 0; row < picture_rows; ++row) {
      for (int x = 0; x < shown_row_bytes; ++x) {
        const size_t from = size_t{scratch_start} + row * shown_row_bytes + x;
        expected.planes[p][row * row_pitch + x] = expected.planes[p][from];
      }
    }
  }
  return expected;
}

// The first offset below `end` at which two memories differ, for a readable failure; "" if none.
inline std::string first_difference(const platform::VideoMemory& got,
                                    const platform::VideoMemory& want,
                                    uint32_t end = platform::plane_size) {
  for (int p = 0; p < platform::plane_count; ++p) {
    for (uint32_t i = 0; i < end; ++i) {
      if (got.planes[p][i] != want.planes[p][i]) {
        return "plane " + std::to_string(p) + " offset " + std::to_string(i) + ": got " +
               std::to_string(got.planes[p][i]) + ", want " + std::to_string(want.planes[p][i]);
      }
    }
  }
  return "";
}

}  // namespace retrace::test_support
