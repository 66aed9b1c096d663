#pragma once
// The adapter's four bit planes of 64 KB each. A video memory offset is a byte offset within one
// plane; in each byte bit 7 is the leftmost of eight pixels.
#include <array>
#include <cstdint>

namespace retrace::platform {

inline constexpr int plane_count = 4;
inline constexpr uint32_t plane_size = 65536;

struct VideoMemory {
  std::array<std::array<uint8_t, plane_size>, plane_count> planes{};

  void clear() {
    for (auto& plane : planes) plane.fill(0);
  }
};

}  // namespace retrace::platform
