#include "host/sound/speaker_synthesis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <random>
#include <stdexcept>
#include <vector>

namespace retrace::host {
namespace {

constexpr uint64_t vga_units_per_second = 15019178425000;
constexpr uint64_t ega_units_per_second = 8542097324380;
constexpr uint64_t timer_hz = 1193182;
constexpr uint64_t tick_clocks = 72;
constexpr double output_rate = 48000.0;
constexpr double carrier_hz = static_cast<double>(timer_hz) / tick_clocks;

// The line as the player drives it: low at every tick, high again after (sample >> 2) timer clocks,
// low for the whole tick when that is 0.
std::vector<SpeakerEdge> player_line(uint64_t units_per_second, const std::vector<uint8_t>& samples,
                                     uint64_t start = 0) {
  const uint64_t clock = units_per_second / timer_hz;
  std::vector<SpeakerEdge> edges;
  for (size_t tick = 0; tick < samples.size(); ++tick) {
    const uint64_t t = start + tick * tick_clocks * clock;
    edges.push_back({t, false});
    const uint64_t low_clocks = samples[tick] >> 2;
    if (low_clocks > 0) edges.push_back({t + low_clocks * clock, true});
  }
  return edges;
}

uint64_t ticks_in(double seconds) {
  return static_cast<uint64_t>(seconds * carrier_hz);
}

std::vector<float> synthesize(uint64_t units_per_second, SoundModel model,
                              const std::vector<SpeakerEdge>& edges, uint64_t until) {
  SpeakerSynthesizer synth(units_per_second, 48000, model);
  synth.add_edges(edges);
  std::vector<float> out;
  synth.render_until(until, out);
  return out;
}

double mean(const std::vector<float>& pcm, size_t from, size_t to) {
  double sum = 0.0;
  for (size_t i = from; i < to; ++i) sum += pcm[i];
  return sum / static_cast<double>(to - from);
}

// Amplitude and phase of one frequency, Hann-windowed over [from, to).
std::complex<double> tone(const std::vector<float>& pcm, size_t from, size_t to, double hz) {
  std::complex<double> sum = 0.0;
  double window_sum = 0.0;
  const double length = static_cast<double>(to - from);
  for (size_t i = from; i < to; ++i) {
    const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * (i - from + 0.5) / length);
    sum += w * pcm[i] * std::polar(1.0, -2.0 * std::numbers::pi * hz * i / output_rate);
    window_sum += w;
  }
  return 2.0 * sum / window_sum;
}

struct DutyCase {
  uint64_t units_per_second;
  uint8_t sample;
};
void PrintTo(const DutyCase& c, std::ostream* os) {
  *os << c.units_per_second << " units/s, sample " << int(c.sample);
}

class ConstantSample : public testing::TestWithParam<DutyCase> {};

// Raw: the settled level is the line's mean, high for (72 - n) of every 72 timer clocks.
TEST_P(ConstantSample, RawLevelIsTheDutyCycle) {
  const auto [ups, sample] = GetParam();
  const uint64_t ticks = ticks_in(0.5);
  const auto pcm =
      synthesize(ups, SoundModel::raw, player_line(ups, std::vector<uint8_t>(ticks, sample)),
                 ticks * tick_clocks * (ups / timer_hz));
  const double low_clocks = sample >> 2;
  const double expected = line_high_level * (tick_clocks - low_clocks) / tick_clocks +
                          line_low_level * low_clocks / tick_clocks;
  EXPECT_NEAR(mean(pcm, pcm.size() / 2, pcm.size()), expected, 1e-3);
}

// Speaker: the cone passes no DC, so any constant sample settles at 0 once the high-pass has
// forgotten the start; only the filtered carrier ripple is left.
TEST_P(ConstantSample, SpeakerSettlesAtZero) {
  const auto [ups, sample] = GetParam();
  const uint64_t ticks = ticks_in(0.5);
  const auto pcm =
      synthesize(ups, SoundModel::speaker, player_line(ups, std::vector<uint8_t>(ticks, sample)),
                 ticks * tick_clocks * (ups / timer_hz));
  EXPECT_NEAR(mean(pcm, pcm.size() / 2, pcm.size()), 0.0, 1e-3);
}

INSTANTIATE_TEST_SUITE_P(
    SpeakerSynthesis, ConstantSample,
    testing::Values(DutyCase{vga_units_per_second, 4}, DutyCase{vga_units_per_second, 100},
                    DutyCase{vga_units_per_second, 128}, DutyCase{vga_units_per_second, 255},
                    DutyCase{ega_units_per_second, 7}, DutyCase{ega_units_per_second, 201}));

// Samples 0 to 3 hold the line low for whole ticks: a line that does not move is silence, in
// both models, from the first sample on.
TEST(SpeakerSynthesis, LineHeldLowIsSilence) {
  for (SoundModel model : {SoundModel::raw, SoundModel::speaker}) {
    const uint64_t ups = vga_units_per_second;
    const uint64_t ticks = ticks_in(0.3);
    const auto pcm = synthesize(ups, model, player_line(ups, std::vector<uint8_t>(ticks, 3)),
                                ticks * tick_clocks * (ups / timer_hz));
    ASSERT_FALSE(pcm.empty());
    for (float value : pcm) ASSERT_EQ(value, 0.0f);
  }
}

// After the sound stops with the line high (or low), the output fades to exact silence rather
// than holding a DC level.
TEST(SpeakerSynthesis, StoppedLineFadesToSilence) {
  const uint64_t ups = vga_units_per_second;
  for (bool stop_high : {false, true}) {
    auto edges = player_line(ups, std::vector<uint8_t>(ticks_in(0.1), 180));
    edges.push_back({edges.back().time + ups / 1000, stop_high});
    const auto pcm = synthesize(ups, SoundModel::raw, edges, ups / 2);
    const size_t quiet_from =
        static_cast<size_t>((0.1 + 0.001 + idle_seconds + fade_seconds) * output_rate + 2 * 24 + 2);
    ASSERT_LT(quiet_from, pcm.size());
    for (size_t i = quiet_from; i < pcm.size(); ++i) ASSERT_EQ(pcm[i], 0.0f) << i;
  }
}

// The sound starts from a line that has been low for a long time: without a fade the cone would
// see a step of nearly half full scale (a sample of 4 keeps the line high 71/72 of the time).
TEST(SpeakerSynthesis, StartFromLongLowLineDoesNotClick) {
  const uint64_t ups = vga_units_per_second;
  const uint64_t start = ups;  // a second of low line first
  const auto pcm =
      synthesize(ups, SoundModel::speaker,
                 player_line(ups, std::vector<uint8_t>(ticks_in(0.2), 4), start), start + ups / 5);
  double peak = 0.0;
  for (float value : pcm) peak = std::max(peak, std::abs(static_cast<double>(value)));
  EXPECT_LT(peak, 0.15);
  EXPECT_GT(peak, 0.0);
}

// The carrier's harmonics must not fold into the audible band: the third (49.7 kHz) would land
// near 1.7 kHz and the second (33.1 kHz) near 14.9 kHz. Averaging the line over each output
// period leaves them about 40 dB down; the band-limited steps put them below -100 dB.
TEST(SpeakerSynthesis, CarrierHarmonicsDoNotAlias) {
  const uint64_t ups = vga_units_per_second;
  const uint64_t ticks = ticks_in(0.6);
  const auto pcm =
      synthesize(ups, SoundModel::raw, player_line(ups, std::vector<uint8_t>(ticks, 128)),
                 ticks * tick_clocks * (ups / timer_hz));
  const size_t from = pcm.size() / 3;
  const double duty = (72.0 - 32.0) / 72.0;
  const double fundamental = (line_high_level - line_low_level) * 2.0 / std::numbers::pi *
                             std::sin(std::numbers::pi * duty);
  EXPECT_NEAR(std::abs(tone(pcm, from, pcm.size(), carrier_hz)), fundamental, 0.01 * fundamental);
  EXPECT_LT(std::abs(tone(pcm, from, pcm.size(), 3 * carrier_hz - output_rate)), 1e-5);
  EXPECT_LT(std::abs(tone(pcm, from, pcm.size(), output_rate - 2 * carrier_hz)), 1e-5);
  EXPECT_LT(std::abs(tone(pcm, from, pcm.size(), 2 * output_rate - 6 * carrier_hz)), 1e-5);
}

// Edges are placed at their exact time, not at the nearest output sample: delaying the whole line
// by a quarter of an output period delays the carrier by exactly that.
TEST(SpeakerSynthesis, SubSampleDelayShiftsThePhaseExactly) {
  const uint64_t ups = vga_units_per_second;
  const uint64_t delay = ups / 48000 / 4;
  const uint64_t ticks = ticks_in(0.4);
  const std::vector<uint8_t> samples(ticks, 150);
  const uint64_t end = ticks * tick_clocks * (ups / timer_hz);
  const auto early = synthesize(ups, SoundModel::raw, player_line(ups, samples), end);
  const auto late = synthesize(ups, SoundModel::raw, player_line(ups, samples, delay), end);
  const size_t from = early.size() / 3;
  const size_t to = early.size() - 100;
  const double shift =
      std::arg(tone(early, from, to, carrier_hz) / tone(late, from, to, carrier_hz));
  const double expected = 2.0 * std::numbers::pi * carrier_hz * delay / static_cast<double>(ups);
  EXPECT_NEAR(shift, expected, 1e-4);
}

struct ConeCase {
  double hz;
  double gain_db;
  double tolerance_db;
};

// The speaker model's band-pass has its documented corners: 3 dB down at 120 Hz and 4.5 kHz,
// flat between them, and the carrier well down.
TEST(SpeakerConeFilter, HasTheDocumentedCorners) {
  for (const ConeCase& c :
       {ConeCase{SpeakerConeFilter::high_pass_hz, -3.01, 0.05}, ConeCase{1000.0, 0.0, 0.05},
        ConeCase{SpeakerConeFilter::low_pass_hz, -3.01, 0.05}, ConeCase{40.0, -19.1, 0.5},
        ConeCase{carrier_hz, -31.8, 0.5}}) {
    SpeakerConeFilter cone(48000);
    std::vector<float> out;
    for (int n = 0; n < 48000; ++n) {
      out.push_back(static_cast<float>(
          cone.process(std::sin(2.0 * std::numbers::pi * c.hz * n / output_rate))));
    }
    const double gain_db = 20.0 * std::log10(std::abs(tone(out, 24000, 48000, c.hz)));
    EXPECT_NEAR(gain_db, c.gain_db, c.tolerance_db) << c.hz << " Hz";
  }
}

// One sample per whole output period of virtual time, to the sample, however the time is cut up.
TEST(SpeakerSynthesis, OutputLengthMatchesVirtualTime) {
  for (uint64_t ups : {vga_units_per_second, ega_units_per_second}) {
    SpeakerSynthesizer synth(ups, 48000, SoundModel::speaker);
    std::mt19937_64 random(ups);
    std::vector<int16_t> out;
    uint64_t time = 0;
    bool high = false;
    for (int frame = 0; frame < 300; ++frame) {
      const uint64_t frame_end = time + random() % (ups / 30);
      while (time + ups / 20000 < frame_end) {
        time += 1 + random() % (ups / 20000);
        high = !high;
        synth.add_edge({time, high});
      }
      time = frame_end;
      synth.render_until(time, out);
      __extension__ using wide = unsigned __int128;
      const uint64_t expected = static_cast<uint64_t>(wide{time} * 48000 / ups);
      ASSERT_EQ(out.size(), expected) << "frame " << frame;
      ASSERT_EQ(synth.samples_rendered(), expected);
    }
  }
}

// The 16-bit samples are rounded as std::lround rounds: halves away from zero, and the doubles
// next to a half (where adding 0.5 would round up on its own) to the nearer whole number.
TEST(SpeakerSynthesis, SixteenBitRoundingIsTheLibrarysRounding) {
  std::vector<double> values = {0.0,     -0.0,     0.5,        -0.5,         1.5,
                                -1.5,    2.5,      -2.5,       32767.0,      -32768.0,
                                32766.5, -32767.5, 1e15 + 0.5, -(1e15 + 0.5)};
  for (const double half : {0.5, 1.5, 2.5, 32766.5, -0.5, -1.5, -32767.5}) {
    values.push_back(std::nextafter(half, 0.0));
    values.push_back(std::nextafter(half, half > 0 ? 1e9 : -1e9));
  }
  std::mt19937_64 random(5);
  std::uniform_real_distribution<double> sample(-32768.0, 32767.0);
  for (int i = 0; i < 100000; ++i) values.push_back(sample(random));
  for (const double x : values) EXPECT_EQ(round_half_away(x), std::lround(x)) << x;
}

TEST(SpeakerSynthesis, SampleCountHasNoOverflow) {
  SpeakerSynthesizer synth(vga_units_per_second, 48000, SoundModel::raw);
  __extension__ using wide = unsigned __int128;
  for (uint64_t time : {uint64_t{0}, vga_units_per_second - 1, vga_units_per_second,
                        uint64_t{1} << 40, uint64_t{1} << 62, ~uint64_t{0}}) {
    EXPECT_EQ(synth.samples_due(time),
              static_cast<uint64_t>(wide{time} * 48000 / vga_units_per_second))
        << time;
  }
}

// The machine hands edges over once per frame; the result must not depend on how the line and
// the rendering are cut into pieces.
TEST(SpeakerSynthesis, IncrementalRenderingMatchesOneGo) {
  const uint64_t ups = ega_units_per_second;
  std::vector<uint8_t> samples(ticks_in(0.5));
  for (size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<uint8_t>(128 + 100 * std::sin(i * 0.013) + 20 * std::sin(i * 0.21));
  }
  const auto edges = player_line(ups, samples);
  const uint64_t end = edges.back().time + ups / 100;
  for (SoundModel model : {SoundModel::raw, SoundModel::speaker}) {
    const auto whole = synthesize(ups, model, edges, end);
    SpeakerSynthesizer synth(ups, 48000, model);
    std::vector<float> pieces;
    const uint64_t frame = ups / 60;
    size_t next = 0;
    for (uint64_t t = frame; t < end + frame; t += frame) {
      const uint64_t until = std::min(t, end);
      while (next < edges.size() && edges[next].time < until) synth.add_edge(edges[next++]);
      synth.render_until(until, pieces);
    }
    ASSERT_EQ(pieces, whole);
  }
}

// An edge handed over after its time has been rendered lands at the earliest open time: the
// samples already out are not touched and nothing breaks.
TEST(SpeakerSynthesis, LateEdgeLandsAtTheOpenTime) {
  const uint64_t ups = vga_units_per_second;
  const auto edges = player_line(ups, std::vector<uint8_t>(ticks_in(0.1), 128));
  SpeakerSynthesizer late(ups, 48000, SoundModel::raw);
  SpeakerSynthesizer on_time(ups, 48000, SoundModel::raw);
  late.add_edges(edges);
  on_time.add_edges(edges);
  std::vector<float> late_out;
  std::vector<float> on_time_out;
  const uint64_t rendered = edges.back().time + ups / 100;
  late.render_until(rendered, late_out);
  on_time.render_until(rendered, on_time_out);
  late.add_edge({rendered / 2, false});
  on_time.add_edge({rendered, false});
  late.render_until(rendered + ups / 10, late_out);
  on_time.render_until(rendered + ups / 10, on_time_out);
  EXPECT_EQ(late_out, on_time_out);
}

TEST(SpeakerSynthesis, RejectsUnusableRates) {
  EXPECT_THROW(SpeakerSynthesizer(0, 48000, SoundModel::raw), std::invalid_argument);
  EXPECT_THROW(SpeakerSynthesizer(vga_units_per_second, 8000, SoundModel::raw),
               std::invalid_argument);
  EXPECT_THROW(SpeakerSynthesizer(~uint64_t{0} / 1000, 48000, SoundModel::raw),
               std::invalid_argument);
}

}  // namespace
}  // namespace retrace::host
