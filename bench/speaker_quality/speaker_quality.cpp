// speaker_quality: how cleanly the speaker synthesis reproduces the line.
//
// The player's line for a test sample of four mixed tones is synthesised with each sound model.
// The reference is the exact line put through an almost ideal low-pass: every edge's step is the
// integral of a 256-sample Kaiser-windowed sinc (beta 15, about 145 dB down from 22 kHz on),
// evaluated at the edge's exact time from a finely tabulated integral, so nothing in it can fold
// into the measured band. The figure is the power of the PCM in 150..3500 Hz that is linearly
// coherent with the reference over the power that is not, from the magnitude-squared coherence
// of Welch averages (Hann windows, half overlap). Coherence counts any linear filter as signal,
// the speaker model's band-pass included; what is left is folding, table and rounding error and
// the quantisation of the 16-bit output.
//
// Coherence does not change when one side goes through an invertible linear filter, but its Welch
// estimate does: a filter whose delay spreads over many samples leaks across the segment edges and
// reads as incoherence. So for the speaker model the reference also goes through the model's
// band-pass (SpeakerConeFilter) before the estimate; the figure measures the same quantity with
// less estimator bias. The estimate without that step is printed too.
//
// Exit status 0 when every figure reaches 60 dB, 1 otherwise.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <vector>

#include "bench/player_line.h"
#include "host/sound/speaker_synthesis.h"

namespace retrace::bench {
namespace {

constexpr uint32_t output_rate = host::default_output_rate;
constexpr double warm_up_seconds = 0.5;
constexpr double measured_seconds = 20.0;
constexpr size_t segment_length = 16384;
constexpr double band_low_hz = 150.0;
constexpr double band_high_hz = 3500.0;
constexpr double required_db = 60.0;

constexpr int reference_half_width = 128;    // samples each side of the centre
constexpr double reference_cutoff = 0.4375;  // cycles per sample: 21 kHz
constexpr double reference_kaiser_beta = 15.0;
constexpr int reference_grid = 1024;  // table points per sample

double bessel_i0(double x) {
  double term = 1.0;
  double sum = 1.0;
  for (int k = 1; term > sum * 1e-18; ++k) {
    term *= x * x / 4.0 / (static_cast<double>(k) * k);
    sum += term;
  }
  return sum;
}

// The reference low-pass's step response, tabulated with its derivative and read by cubic Hermite
// interpolation (error far below 1e-12).
class ReferenceStep {
 public:
  ReferenceStep() {
    const int points = 2 * reference_half_width * reference_grid + 1;
    step_.assign(points, 0.0);
    slope_.assign(points, 0.0);
    static constexpr double nodes[] = {0.1834346424956498, 0.5255324099163290, 0.7966664774136267,
                                       0.9602898564975363};
    static constexpr double weights[] = {0.3626837833783620, 0.3137066458778873, 0.2223810344533745,
                                         0.1012285362903763};
    const double cell = 1.0 / reference_grid;
    for (int g = 0; g < points; ++g) slope_[g] = kernel(tau_at(g));
    for (int g = 1; g < points; ++g) {
      const double mid = tau_at(g) - cell / 2.0;
      double sum = 0.0;
      for (int q = 0; q < 4; ++q) {
        sum += weights[q] *
               (kernel(mid - nodes[q] * cell / 2.0) + kernel(mid + nodes[q] * cell / 2.0));
      }
      step_[g] = step_[g - 1] + sum * cell / 2.0;
    }
    const double area = step_.back();
    for (int g = 0; g < points; ++g) {
      step_[g] /= area;
      slope_[g] /= area;
    }
  }

  static constexpr double half_width = reference_half_width;

  double at(double tau) const {
    if (tau <= -half_width) return 0.0;
    if (tau >= half_width) return 1.0;
    const double x = (tau + half_width) * reference_grid;
    const size_t g = std::min(static_cast<size_t>(x), step_.size() - 2);
    const double t = x - static_cast<double>(g);
    const double cell = 1.0 / reference_grid;
    const double t2 = t * t;
    const double t3 = t2 * t;
    return (2 * t3 - 3 * t2 + 1) * step_[g] + (t3 - 2 * t2 + t) * cell * slope_[g] +
           (-2 * t3 + 3 * t2) * step_[g + 1] + (t3 - t2) * cell * slope_[g + 1];
  }

 private:
  static double tau_at(int g) { return -half_width + static_cast<double>(g) / reference_grid; }
  static double kernel(double tau) {
    if (std::abs(tau) >= half_width) return 0.0;
    const double x = 2.0 * reference_cutoff * tau;
    const double sinc = x == 0.0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
    const double r = tau / half_width;
    return 2.0 * reference_cutoff * sinc *
           bessel_i0(reference_kaiser_beta * std::sqrt(1.0 - r * r)) /
           bessel_i0(reference_kaiser_beta);
  }

  std::vector<double> step_;
  std::vector<double> slope_;
};

// The exact line, low-passed by the reference filter and sampled at the output rate, delayed by
// the synthesis's latency so that the two line up; in PCM levels.
std::vector<double> reference_signal(uint64_t units_per_second,
                                     const std::vector<host::SpeakerEdge>& edges, size_t length) {
  static const ReferenceStep reference_step;
  const double delay = host::SpeakerSynthesizer::latency_samples;
  std::vector<double> signal(length, 0.0);
  std::vector<double> steps(length + 1, 0.0);
  bool high = false;
  for (const host::SpeakerEdge& edge : edges) {
    if (edge.high == high) continue;
    high = edge.high;
    const double change = edge.high ? 2.0 : -2.0;
    const uint64_t product = edge.time % units_per_second * output_rate;
    const uint64_t whole = edge.time / units_per_second * output_rate + product / units_per_second;
    const double phase =
        static_cast<double>(product % units_per_second) / static_cast<double>(units_per_second);
    const double centre = static_cast<double>(whole) + phase + delay;
    const auto first = static_cast<int64_t>(std::ceil(centre - ReferenceStep::half_width));
    const auto last = static_cast<int64_t>(std::floor(centre + ReferenceStep::half_width));
    for (int64_t n = std::max<int64_t>(first, 0); n <= last && n < static_cast<int64_t>(length);
         ++n) {
      const double tau = static_cast<double>(n - static_cast<int64_t>(whole) - delay) - phase;
      signal[n] += change * (reference_step.at(tau) - (tau >= 0.0 ? 1.0 : 0.0));
    }
    const uint64_t step_sample = whole + static_cast<uint64_t>(delay) + (phase > 0.0 ? 1 : 0);
    if (step_sample < length) steps[step_sample] += change;
  }
  double level = -1.0;
  for (size_t n = 0; n < length; ++n) {
    level += steps[n];
    signal[n] = (signal[n] + level) * (host::line_high_level - host::line_low_level) / 2.0;
  }
  return signal;
}

void fft(std::vector<std::complex<double>>& data) {
  const size_t n = data.size();
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(data[i], data[j]);
  }
  for (size_t length = 2; length <= n; length <<= 1) {
    const std::complex<double> root = std::polar(1.0, -2.0 * std::numbers::pi / length);
    for (size_t start = 0; start < n; start += length) {
      std::complex<double> w = 1.0;
      for (size_t k = 0; k < length / 2; ++k) {
        const std::complex<double> even = data[start + k];
        const std::complex<double> odd = data[start + k + length / 2] * w;
        data[start + k] = even + odd;
        data[start + k + length / 2] = even - odd;
        w *= root;
      }
    }
  }
}

struct Coherence {
  double figure_db;
  size_t segments;
};

// Coherent over non-coherent power of `output` against `reference` in the band, both read from
// sample `from` on.
template <typename Output>
Coherence coherence(const std::vector<double>& reference, const std::vector<Output>& output,
                    double output_scale, size_t from) {
  std::vector<double> window(segment_length);
  for (size_t i = 0; i < segment_length; ++i) {
    window[i] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * (i + 0.5) / segment_length);
  }
  const size_t bins = segment_length / 2 + 1;
  std::vector<double> pxx(bins, 0.0), pyy(bins, 0.0);
  std::vector<std::complex<double>> pxy(bins, 0.0);
  std::vector<std::complex<double>> x(segment_length), y(segment_length);
  const size_t end = std::min(reference.size(), output.size());
  size_t segments = 0;
  for (size_t start = from; start + segment_length <= end; start += segment_length / 2) {
    for (size_t i = 0; i < segment_length; ++i) {
      x[i] = window[i] * reference[start + i];
      y[i] = window[i] * static_cast<double>(output[start + i]) * output_scale;
    }
    fft(x);
    fft(y);
    for (size_t k = 0; k < bins; ++k) {
      pxx[k] += std::norm(x[k]);
      pyy[k] += std::norm(y[k]);
      pxy[k] += std::conj(x[k]) * y[k];
    }
    ++segments;
  }
  double coherent = 0.0;
  double incoherent = 0.0;
  for (size_t k = 0; k < bins; ++k) {
    const double hz = static_cast<double>(k) * output_rate / segment_length;
    if (hz < band_low_hz || hz > band_high_hz) continue;
    const double c = std::norm(pxy[k]) / (pxx[k] * pyy[k]);
    coherent += c * pyy[k];
    incoherent += (1.0 - c) * pyy[k];
  }
  return {10.0 * std::log10(coherent / incoherent), segments};
}

struct Clock {
  const char* name;
  uint64_t units_per_second;
};

}  // namespace
}  // namespace retrace::bench

int main() {
  using namespace retrace;
  using namespace retrace::bench;
  const auto samples = tone_samples(warm_up_seconds + measured_seconds);
  const size_t from = static_cast<size_t>(warm_up_seconds * output_rate);
  bool all_pass = true;
  std::printf("Speaker synthesis quality: tones");
  for (const TestTone& tone : mixed_tones()) std::printf(" %.0f Hz", tone.hz);
  std::printf(", %.0f s measured after %.1f s; Welch, %zu-point Hann, half overlap\n",
              measured_seconds, warm_up_seconds, segment_length);
  std::printf("Non-coherent part of the PCM below the coherent part, %.0f..%.0f Hz:\n", band_low_hz,
              band_high_hz);
  std::printf("  %-5s %-8s %10s %10s %10s\n", "clock", "model", "float", "int16", "direct");
  for (const Clock clock :
       {Clock{"VGA", vga_units_per_second}, Clock{"EGA", ega_units_per_second}}) {
    const auto edges = player_line(clock.units_per_second, samples);
    const uint64_t end =
        samples.size() * tick_timer_clocks * (clock.units_per_second / timer_clock_hz);
    for (host::SoundModel model : {host::SoundModel::speaker, host::SoundModel::raw}) {
      std::vector<float> pcm_float;
      std::vector<int16_t> pcm_int16;
      {
        host::SpeakerSynthesizer synth(clock.units_per_second, output_rate, model);
        synth.add_edges(edges);
        synth.render_until(end, pcm_float);
      }
      {
        host::SpeakerSynthesizer synth(clock.units_per_second, output_rate, model);
        synth.add_edges(edges);
        synth.render_until(end, pcm_int16);
      }
      const std::vector<double> plain_reference =
          reference_signal(clock.units_per_second, edges, pcm_float.size());
      std::vector<double> reference = plain_reference;
      if (model == host::SoundModel::speaker) {
        host::SpeakerConeFilter cone(output_rate);
        for (double& value : reference) value = cone.process(value);
      }
      const Coherence as_float = coherence(reference, pcm_float, 1.0, from);
      const Coherence as_int16 = coherence(reference, pcm_int16, 1.0 / 32767.0, from);
      const Coherence plain = coherence(plain_reference, pcm_float, 1.0, from);
      const bool pass = as_float.figure_db >= required_db && as_int16.figure_db >= required_db;
      all_pass = all_pass && pass;
      std::printf("  %-5s %-8s %7.1f dB %7.1f dB %7.1f dB  %s\n", clock.name,
                  model == host::SoundModel::speaker ? "speaker" : "raw", as_float.figure_db,
                  as_int16.figure_db, plain.figure_db, pass ? "ok" : "BELOW 60 dB");
    }
  }
  std::printf(
      "direct: float, with the reference not put through the model's filter first (the\n"
      "Welch estimate's bias from the filter's delay spread included); 60 dB required.\n");
  return all_pass ? 0 : 1;
}
