// The sample file's layout: the sound's levels at the tick rate and how they are placed in the
// file so that the player's real play order gives them back.
//
// The player reads sp.smp with three reads into one buffer that it walks through three 64 KiB
// windows, 65520 bytes apart. Read 1 puts file bytes 0..65534 at buffer 0, read 2 puts
// 65535..131069 at buffer 65520 (over the last 15 bytes of read 1), read 3 puts 131070..155963 at
// buffer 171682, and buffer 131055..171681 is never filled (zero). The first pass starts at buffer
// 1; the loop point then moves every window 32 bytes lower in the buffer. In file bytes that gives:
//
//   first pass:   1..65519, 65535..65550 twice, 65551..131069, one unfilled, 131070..155963
//   later passes: 268..65503, 65488..65503 again, 65504..65519, 65535..131038, 32 unfilled,
//                 131070..155931                                           (155666 ticks)
//
// An unfilled byte is 0, and samples 0..3 give the speaker a count of 0, which mode 0 takes as
// 65536: the line stays low for the whole tick. A sample s >= 4 holds it low for s >> 2 of the 72
// clocks of a tick, so the held-low line is the far end of the scale above 255 (72 clocks against
// 63), not below 4. That is why the sound is normalised to stay above 3, and why the loop layout
// glides up towards 255 (never down towards 0) around the unfilled bytes.
//
// The loop layout. A later pass is one period of the loop. It is laid out in play order, so the
// sound simply runs on across the return to byte 268 and needs nothing there. Three things break
// the plain run of bytes and are handled where they fall:
// - The 32 unfilled bytes are fixed at the held-low level. The loop's seam (where the sound's end
//   meets its start) is put there: the sound fades over 50 ms into 255, the level nearest the held
//   line, stays there across the gap (plus any room the sound leaves) and fades out of it into the
//   sound's start. A glide that slow is below hearing; what remains is the 9-clock step from 63 to
//   72 clocks for the 32 ticks of the gap itself, the least the line allows.
// - Bytes played twice in a row (65488..65503 in later passes, 65535..65550 in the first) hold a
//   "stall": they start like the sound that follows them and end like the sound before them, with
//   a crossfade between. After the sound up to tick u, a stall leads back into tick u whether it
//   is played once or twice, so every pass stays smooth there; the sound simply waits for 16 or
//   32 ticks (1 or 2 ms).
// - Bytes only the first pass plays lead that pass into the loop: 1..267 fade in the sound that
//   precedes byte 268, 131039..131069 stay at the held-low level of the gap that follows them, and
//   155932..155963 are a stall between byte 155931 and the return to byte 268.
// The 48 stall ticks and the 32 gap ticks leave loop_capacity ticks of sound per pass.
#include "kit/sample_file.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace retrace::kit {

namespace {

constexpr double silence_level = 128.0;
// Peak of the normalised sound: 128 +- 120.65 keeps every sample in 7..249, clear of 0..3.
constexpr double peak_fraction = 0.95;
constexpr double half_scale = 127.0;
// The level nearest the held-low line that a sample can give (63 of 72 clocks low).
constexpr double top_level = 255.0;
constexpr uint8_t unfilled_sample = 0;

constexpr double seam_glide_seconds = 0.050;
constexpr double cut_fade_seconds = 0.020;

// File bytes of the loop layout (see the top of this file).
constexpr size_t later_pass_first_byte = 268;
constexpr size_t later_repeat_first_byte = 65488;  // 16 bytes played twice in later passes
constexpr size_t first_repeat_first_byte = 65535;  // 16 bytes played twice in the first pass
constexpr size_t repeat_length = 16;
constexpr size_t overwritten_first_byte = 65520;  // 15 bytes read 2 overwrites: never played
constexpr size_t before_gap_last_byte = 131038;   // last byte of window 1 in later passes
constexpr size_t window2_first_byte = 131070;     // first byte read 3 brings
constexpr size_t later_pass_last_byte = 155931;
constexpr size_t gap_length = 32;
// Advancing ticks of a later pass before its gap: bytes 268..65487, 65504..65519, 65551..131038.
constexpr size_t ticks_before_gap =
    (later_repeat_first_byte - later_pass_first_byte) + repeat_length +
    (before_gap_last_byte + 1 - first_repeat_first_byte - repeat_length);
static_assert(ticks_before_gap + (later_pass_last_byte + 1 - window2_first_byte) == loop_capacity);
static_assert(loop_capacity + 3 * repeat_length + gap_length == 155666);

double smooth_step(double x) {
  if (x >= 1.0) return 1.0;
  if (x <= 0.0) return 0.0;
  return (1.0 - std::cos(std::numbers::pi * x)) / 2.0;
}

size_t ticks_of(double seconds) {
  return static_cast<size_t>(std::lround(seconds * tick_rate_hz));
}

uint8_t to_sample(double level) {
  return static_cast<uint8_t>(std::clamp(std::lround(level), 0L, 255L));
}

// The loop as heard, one level per advancing tick of a later pass, from byte 268 on: the sound,
// faded at its seam into top_level, with the seam and any spare room around the gap.
std::vector<double> loop_stream(std::span<const double> levels) {
  const size_t length = std::min(levels.size(), loop_capacity);
  const double glide = static_cast<double>(ticks_of(seam_glide_seconds));
  const size_t pause_after_gap = (loop_capacity - length) / 2;
  std::vector<double> stream(loop_capacity, top_level);
  for (size_t i = 0; i < length; ++i) {
    const double from_seam = std::min(static_cast<double>(i), static_cast<double>(length - 1 - i));
    const double weight = smooth_step((from_seam + 0.5) / glide);
    const size_t tick = (ticks_before_gap + pause_after_gap + i) % loop_capacity;
    stream[tick] = top_level + weight * (levels[i] - top_level);
  }
  return stream;
}

// Writes a stall of `count` bytes at `first_byte`, to be played after stream tick `tick` - 1 and
// before tick `tick` (once or more): it crossfades from the ticks that follow into those before.
void write_stall(std::vector<uint8_t>& file, size_t first_byte, size_t count,
                 std::span<const double> stream, size_t tick) {
  const size_t period = stream.size();
  for (size_t i = 0; i < count; ++i) {
    const double weight = count > 1 ? static_cast<double>(i) / static_cast<double>(count - 1) : 0;
    const double ahead = stream[(tick + i) % period];
    const double behind = stream[(tick + period - count + i) % period];
    file[first_byte + i] = to_sample((1.0 - weight) * ahead + weight * behind);
  }
}

}  // namespace

bool at_tick_rate(double sample_rate) {
  constexpr double nearness = 1e-4;
  return std::fabs(sample_rate - tick_rate_hz) < nearness * tick_rate_hz;
}

size_t resampled_length(double frames, double sample_rate) {
  if (!(frames > 0) || !(sample_rate > 0)) return 0;
  if (at_tick_rate(sample_rate)) return static_cast<size_t>(std::llround(frames));
  return static_cast<size_t>(std::llround(frames * tick_rate_hz / sample_rate));
}

double sound_peak(std::span<const float> sound) {
  float peak = 0;
  for (float value : sound) peak = std::max(peak, std::fabs(value));
  return peak;
}

std::vector<double> normalised_levels(std::span<const float> sound) {
  const double peak = sound_peak(sound);
  const double scale = peak > 0 ? peak_fraction * half_scale / peak : 0.0;
  std::vector<double> levels(sound.size());
  for (size_t i = 0; i < sound.size(); ++i) levels[i] = silence_level + scale * sound[i];
  return levels;
}

std::vector<double> levels_at_own_scale(std::span<const float> sound) {
  // Clipped at the normalised peak, so that no sample comes near the held-low end 0..3.
  constexpr double peak = peak_fraction * half_scale;
  std::vector<double> levels(sound.size());
  for (size_t i = 0; i < sound.size(); ++i)
    levels[i] = silence_level + std::clamp(peak * sound[i], -peak, peak);
  return levels;
}

LoopFill loop_fill(size_t sound_samples) {
  if (sound_samples == 0) return {0, loop_capacity};
  const size_t plays = std::max<size_t>(1, loop_capacity / sound_samples);
  return {plays, loop_capacity - std::min(loop_capacity, plays * sound_samples)};
}

std::vector<double> repeated_to_fill(std::span<const double> levels) {
  std::vector<double> repeated;
  const size_t plays = loop_fill(levels.size()).plays;
  repeated.reserve(plays * levels.size());
  for (size_t i = 0; i < plays; ++i) repeated.insert(repeated.end(), levels.begin(), levels.end());
  return repeated;
}

void cut_with_fade_out(std::vector<double>& levels, size_t length) {
  if (levels.size() <= length) return;
  levels.resize(length);
  const double fade = static_cast<double>(ticks_of(cut_fade_seconds));
  for (size_t i = 0; i < length; ++i) {
    const double from_end = static_cast<double>(length - 1 - i);
    if (from_end >= fade) continue;
    levels[i] = silence_level + smooth_step((from_end + 0.5) / fade) * (levels[i] - silence_level);
  }
}

std::vector<uint8_t> straight_layout(std::span<const double> levels) {
  std::vector<uint8_t> file(levels.size());
  std::transform(levels.begin(), levels.end(), file.begin(), to_sample);
  return file;
}

std::vector<uint8_t> loop_layout(std::span<const double> levels) {
  const std::vector<double> stream = loop_stream(levels);
  std::vector<uint8_t> file(sample_file_capacity, to_sample(silence_level));
  size_t tick = 0;
  const auto place = [&](size_t first_byte, size_t last_byte) {
    for (size_t byte = first_byte; byte <= last_byte; ++byte)
      file[byte] = to_sample(stream[tick++]);
  };

  place(later_pass_first_byte, later_repeat_first_byte - 1);
  write_stall(file, later_repeat_first_byte, repeat_length, stream, tick);
  place(later_repeat_first_byte + repeat_length, overwritten_first_byte - 1);
  // Never played; holding the last level keeps a decoded file free of a false click.
  std::fill(file.begin() + overwritten_first_byte, file.begin() + first_repeat_first_byte,
            file[overwritten_first_byte - 1]);
  write_stall(file, first_repeat_first_byte, repeat_length, stream, tick);
  place(first_repeat_first_byte + repeat_length, before_gap_last_byte);
  // The first pass plays these, then one unfilled byte: together the same gap as later passes.
  std::fill(file.begin() + before_gap_last_byte + 1, file.begin() + window2_first_byte,
            unfilled_sample);
  place(window2_first_byte, later_pass_last_byte);
  write_stall(file, later_pass_last_byte + 1, sample_file_capacity - later_pass_last_byte - 1,
              stream, 0);

  // The first pass starts at byte 1: fade in the sound that leads up to byte 268.
  const size_t lead_in = later_pass_first_byte - 1;
  for (size_t i = 0; i < lead_in; ++i) {
    const double weight =
        smooth_step((static_cast<double>(i) + 0.5) / static_cast<double>(lead_in));
    const double level = stream[loop_capacity - lead_in + i];
    file[1 + i] = to_sample(silence_level + weight * (level - silence_level));
  }
  return file;
}

void sample_from_ticks(std::span<const float> sound, const SampleEncodeOptions& options,
                       SampleReport& report, std::vector<uint8_t>& file) {
  const size_t capacity = options.loop ? loop_capacity : sample_file_capacity;
  report.peak = sound_peak(sound);
  std::vector<double> levels =
      options.keep_level ? levels_at_own_scale(sound) : normalised_levels(sound);
  report.source_samples = sound.size();
  if (levels.size() > capacity) {
    cut_with_fade_out(levels, capacity);
    report.was_cut = true;
  }
  report.sound_samples = levels.size();
  if (options.loop) {
    const LoopFill fill = loop_fill(levels.size());
    report.loop_plays = fill.plays;
    report.loop_pause = fill.pause;
    // A short loop plays again and again to fill the pass, so that only what whole plays leave
    // over pauses at the seam.
    if (fill.plays > 1) levels = repeated_to_fill(levels);
  }
  file = options.loop ? loop_layout(levels) : straight_layout(levels);
  report.samples = file.size();
}

}  // namespace retrace::kit
