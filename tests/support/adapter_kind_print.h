#pragma once
// The adapter a parameterised test runs on, by its name in the test's listing ("vga", "ega")
// rather than as bytes.
#include <ostream>

#include "platform/video/adapter_kind.h"

namespace retrace::platform {

inline void PrintTo(AdapterKind kind, std::ostream* os) {
  *os << (kind == AdapterKind::vga ? "vga" : "ega");
}

}  // namespace retrace::platform
