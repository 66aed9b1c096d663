#pragma once
// The sample file sp.smp: raw 8-bit unsigned samples, no header, one played per timer tick
// (1193182 / 72 ticks per second). `encode_sample` turns a WAV, FLAC or OGG sound into one, either
// straight (file order is play order) or laid out as a seamless loop for the player's real play
// order; `decode_sample` turns one back into a WAV file.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "check/sample_length.h"

namespace retrace::kit {

// A decoded WAV file needs a whole rate: the tick rate rounded.
inline constexpr int decoded_wav_rate_hz = 16572;

// Each pass after the first lasts 155666 ticks; of these, 32 play bytes no read fills and 48 play
// bytes a second time (see sample_file.cpp), which leaves this many ticks for a looped sound.
inline constexpr size_t loop_capacity = 155586;

struct SampleEncodeOptions {
  bool cut = false;   // cut a sound that is too long to fit (with a short fade-out)
  bool loop = false;  // lay the sound out as one seamless loop of the player's later passes
  // Keep the sound's own level (its full scale is the file's) instead of raising its peak to
  // the file's full scale.
  bool keep_level = false;
};

// A peak below this (-40 dBFS) is near silence, such as dither or hiss: normalising it would
// raise noise to full scale.
inline constexpr double quiet_peak = 0.01;

struct SampleReport {
  size_t samples = 0;         // samples in the file written
  size_t sound_samples = 0;   // samples of sound it carries (at the tick rate), one play of it
  size_t source_samples = 0;  // the whole sound at the tick rate, before any cut
  bool was_cut = false;
  double peak = 0;  // the sound's largest magnitude, 1 at full scale
  // A loop: how many times the sound plays in a pass, one copy after another, and the ticks
  // of the pass it leaves as a pause at the seam.
  size_t loop_plays = 0;
  size_t loop_pause = 0;
};

// A pause at the loop's seam shorter than this hides in the seam's own glide.
inline constexpr size_t unheard_loop_pause = static_cast<size_t>(0.050 * tick_rate_hz + 0.5);

// How a loop of `sound_samples` fills a pass: as many whole plays of it as fit, and the ticks
// left over.
struct LoopFill {
  size_t plays = 0;
  size_t pause = 0;
};
LoopFill loop_fill(size_t sound_samples);

// Converts the sound file `input_path` (anything libsndfile reads) into a sample file at
// `output_path`. On failure or refusal returns false with a one-line reason in `error` and leaves
// no output file.
bool encode_sample(const std::string& input_path, const std::string& output_path,
                   const SampleEncodeOptions& options, SampleReport& report, std::string& error);

// As encode_sample, on a sound file held in memory (called `name` in messages), handing back the
// sample file's bytes instead of writing them.
bool encode_sample_bytes(std::span<const uint8_t> sound_file, const std::string& name,
                         const SampleEncodeOptions& options, SampleReport& report,
                         std::vector<uint8_t>& sample_file, std::string& error);

// The steps after the sound is mono at the tick rate (full scale 1): its level, a cut to what
// fits (the caller refuses a sound too long without options.cut) and the layout, straight or
// looped. Every host that resamples a sound ends here, so the same samples give the same file.
void sample_from_ticks(std::span<const float> sound, const SampleEncodeOptions& options,
                       SampleReport& report, std::vector<uint8_t>& file);

// Converts the sample file `input_path` into a WAV file of `bits_per_sample` (8 or 16) bits at
// decoded_wav_rate_hz, one frame per sample, in file order. Same failure rules as encode_sample.
bool decode_sample(const std::string& input_path, const std::string& output_path,
                   int bits_per_sample, SampleReport& report, std::string& error);

// The steps of encode_sample, for reuse and tests. Levels are sample values as real numbers
// (0..255, silence at 128).

// Whether a sound at `sample_rate` is taken at the tick rate as it is, sample for sample: a rate
// within a ten-thousandth of it, such as 16572, the nearest a file's whole rate comes. Resampling
// it would move it by a fraction of a sample for a pitch change of 0.0002%, no one could hear.
bool at_tick_rate(double sample_rate);

// The number of samples at the tick rate that `frames` frames at `sample_rate` give.
size_t resampled_length(double frames, double sample_rate);

// The largest magnitude in `sound` (1 at full scale).
double sound_peak(std::span<const float> sound);

// Scales `sound` (any range, silence at 0) so that its peak sits a little below full scale and
// centres it at 128. A silent sound gives all 128.
std::vector<double> normalised_levels(std::span<const float> sound);

// The same scale for every sound: full scale in `sound` (1) sits where a normalised peak does,
// and the sound keeps its own level. Beyond full scale it is clipped there.
std::vector<double> levels_at_own_scale(std::span<const float> sound);

// `levels` played loop_fill(levels.size()).plays times in a row.
std::vector<double> repeated_to_fill(std::span<const double> levels);

// Cuts `levels` to `length` samples, fading the last few milliseconds out to silence.
void cut_with_fade_out(std::vector<double>& levels, size_t length);

// Rounds levels to samples, file order = play order.
std::vector<uint8_t> straight_layout(std::span<const double> levels);

// A sample file of sample_file_capacity bytes that plays `levels` (at most loop_capacity of them)
// as one seamless loop from the player's second pass on; see sample_file.cpp for the layout.
std::vector<uint8_t> loop_layout(std::span<const double> levels);

}  // namespace retrace::kit
