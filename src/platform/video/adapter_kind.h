#pragma once
#include <cstdint>

namespace retrace::platform {

enum class AdapterKind { vga, ega };

// A refresh's geometry on the one virtual clock. Time 0 is the top of a frame's display; vertical
// retrace (Input Status #1 bit 3) is on from the start of line `retrace_first_line` for
// `retrace_line_count` lines. Text mode keeps the same timing as the graphics mode, so the clock
// has one dot rate for the whole run.
struct RefreshTiming {
  uint64_t dot_clock_hz;
  uint32_t dots_per_line;
  uint32_t lines_per_frame;
  uint32_t retrace_first_line;
  uint32_t retrace_line_count;
};

// VGA's 200-line mode: 449 lines of 800 dots at 25.175 MHz (about 70.086 Hz).
inline constexpr RefreshTiming vga_refresh_timing{25175000, 800, 449, 412, 2};
// EGA's 200-line mode: 262 lines of 912 dots at 14.31818 MHz (about 59.92 Hz).
inline constexpr RefreshTiming ega_refresh_timing{14318180, 912, 262, 224, 3};

constexpr const RefreshTiming& refresh_timing_of(AdapterKind kind) {
  return kind == AdapterKind::vga ? vga_refresh_timing : ega_refresh_timing;
}

}  // namespace retrace::platform
