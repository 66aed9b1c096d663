// The cost of the speaker synthesis per second of sound: one iteration turns one second of the
// player's line (about 33000 edges) into 48 kHz PCM.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/player_line.h"
#include "host/sound/speaker_synthesis.h"

namespace retrace::bench {
namespace {

template <typename Sample>
void synthesis_per_second(benchmark::State& state, host::SoundModel model) {
  const std::vector<host::SpeakerEdge> edges = player_line(vga_units_per_second, tone_samples(1.0));
  std::vector<Sample> pcm;
  pcm.reserve(host::default_output_rate);
  for (auto _ : state) {
    host::SpeakerSynthesizer synth(vga_units_per_second, host::default_output_rate, model);
    pcm.clear();
    // As the machine hands it over: the edges of one frame, then the PCM up to that frame's end.
    const uint64_t frame = vga_units_per_second / 70;
    size_t next = 0;
    for (uint64_t end = frame; end <= vga_units_per_second; end += frame) {
      while (next < edges.size() && edges[next].time < end) synth.add_edge(edges[next++]);
      synth.render_until(end, pcm);
    }
    benchmark::DoNotOptimize(pcm.data());
  }
  state.counters["edges"] = static_cast<double>(edges.size());
  state.counters["realtime_x"] =
      benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
}

void speaker_float(benchmark::State& state) {
  synthesis_per_second<float>(state, host::SoundModel::speaker);
}
void raw_float(benchmark::State& state) {
  synthesis_per_second<float>(state, host::SoundModel::raw);
}
void speaker_int16(benchmark::State& state) {
  synthesis_per_second<int16_t>(state, host::SoundModel::speaker);
}

BENCHMARK(speaker_float)->Unit(benchmark::kMillisecond);
BENCHMARK(raw_float)->Unit(benchmark::kMillisecond);
BENCHMARK(speaker_int16)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace retrace::bench
