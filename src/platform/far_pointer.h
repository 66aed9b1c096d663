#pragma once
#include <cstdint>
#include <functional>

namespace retrace::platform {

// A real-mode segment:offset address.
struct FarPointer {
  uint16_t segment = 0;
  uint16_t offset = 0;

  uint32_t linear() const { return (uint32_t{segment} << 4) + offset; }
  friend bool operator==(const FarPointer&, const FarPointer&) = default;
};

}  // namespace retrace::platform
