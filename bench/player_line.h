#pragma once
// The speaker line as the sample player drives it, for the sound benchmarks: a test sample of a
// few mixed tones, turned into the edges the timer makes of it.
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "host/sound/speaker_synthesis.h"
#include "platform/virtual_clock.h"
#include "sound/sample_player.h"

namespace retrace::bench {

inline constexpr uint64_t vga_units_per_second = 15019178425000;  // lcm(1193182, 25175000)
inline constexpr uint64_t ega_units_per_second = 8542097324380;   // lcm(1193182, 14318180)
using platform::timer_clock_hz;
inline constexpr uint64_t tick_timer_clocks = tick_divisor;
inline constexpr double tick_hz = static_cast<double>(timer_clock_hz) / tick_timer_clocks;

struct TestTone {
  double hz;
  double amplitude;  // of the sample's range, 1 = 0..255
};

// Four tones spread over the band, none a harmonic of another, peaking at 0.95 of the range so
// that no sample falls to 0..3 (which would hold the line low for a whole tick).
inline const std::vector<TestTone>& mixed_tones() {
  static const std::vector<TestTone> tones = {
      {233.0, 0.35}, {587.0, 0.25}, {1319.0, 0.2}, {2903.0, 0.15}};
  return tones;
}

inline std::vector<uint8_t> tone_samples(double seconds) {
  std::vector<uint8_t> samples(static_cast<size_t>(seconds * tick_hz));
  for (size_t tick = 0; tick < samples.size(); ++tick) {
    const double t = static_cast<double>(tick) / tick_hz;
    double mix = 0.0;
    for (const TestTone& tone : mixed_tones()) {
      mix += tone.amplitude * std::sin(2.0 * std::numbers::pi * tone.hz * t);
    }
    samples[tick] = static_cast<uint8_t>(std::lround(127.5 + 127.5 * mix));
  }
  return samples;
}

// Each tick the line goes low and comes back high after (sample >> 2) timer clocks; 0 keeps it
// low for the whole tick. Between ticks it is high.
inline std::vector<host::SpeakerEdge> player_line(uint64_t units_per_second,
                                                  const std::vector<uint8_t>& samples) {
  const uint64_t clock = units_per_second / timer_clock_hz;
  std::vector<host::SpeakerEdge> edges;
  edges.reserve(2 * samples.size());
  bool high = false;
  for (size_t tick = 0; tick < samples.size(); ++tick) {
    const uint64_t start = tick * tick_timer_clocks * clock;
    if (high) edges.push_back({start, false});
    high = false;
    const uint64_t low_clocks = samples[tick] >> 2;
    if (low_clocks > 0) {
      edges.push_back({start + low_clocks * clock, true});
      high = true;
    }
  }
  return edges;
}

}  // namespace retrace::bench
