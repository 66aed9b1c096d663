#include "host/window/audio_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace retrace::host {
namespace {
// The level controller: its smoothing (the share of each new reading), its proportional and
// integral gains (per millisecond of level error) and the largest correction it makes.
constexpr double level_smoothing = 0.1;
constexpr double proportional_per_ms = 0.002;
constexpr double integral_per_ms = 0.0001;
constexpr double max_correction_rate = 0.05;

// Sound libraries that SDL loads print their own complaints on standard error when there is no
// device; the player says it once, in its own words, so they are kept off while it looks.
class QuietStandardError {
 public:
  QuietStandardError() {
    std::fflush(stderr);
    saved_ = ::dup(STDERR_FILENO);
    const int null = ::open("/dev/null", O_WRONLY);
    if (saved_ >= 0 && null >= 0) ::dup2(null, STDERR_FILENO);
    if (null >= 0) ::close(null);
  }
  ~QuietStandardError() {
    std::fflush(stderr);
    if (saved_ < 0) return;
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
  }
  QuietStandardError(const QuietStandardError&) = delete;
  QuietStandardError& operator=(const QuietStandardError&) = delete;

 private:
  int saved_ = -1;
};

}  // namespace

bool AudioOutput::open(uint32_t rate, std::string& error) {
  const QuietStandardError quiet;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    error = std::string("no sound: ") + SDL_GetError() + "; the show plays silently";
    return false;
  }
  SDL_AudioSpec wanted{};
  wanted.freq = static_cast<int>(rate);
  wanted.format = AUDIO_S16SYS;
  wanted.channels = 1;
  wanted.samples = device_buffer_samples;
  SDL_AudioSpec got{};
  device_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, &got, 0);
  if (device_ == 0) {
    error = std::string("no sound: ") + SDL_GetError() + "; the show plays silently";
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  rate_ = rate;
  return true;
}

AudioOutput::~AudioOutput() {
  if (device_) {
    SDL_CloseAudioDevice(device_);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
}

double AudioOutput::queued_ms() const {
  return 1000.0 * SDL_GetQueuedAudioSize(device_) / (sizeof(int16_t) * rate_);
}

double AudioOutput::correction_rate(double queued_before_ms) {
  smoothed_level_ms_ += (queued_before_ms - smoothed_level_ms_) * level_smoothing;
  const double error = smoothed_level_ms_ - target_level_ms;
  learned_rate_ = std::clamp(learned_rate_ + integral_per_ms * error, -max_correction_rate,
                             max_correction_rate);
  return std::clamp(proportional_per_ms * error + learned_rate_, -max_correction_rate,
                    max_correction_rate);
}

void AudioOutput::play(std::span<const int16_t> samples) {
  if (!device_ || samples.empty()) return;
  adjusted_.clear();
  const double queued = queued_ms();
  double rate = 0;
  if (!started_ || queued == 0) {
    // Silence in front, up to the target, so that the first refreshes (or the ones after the
    // device ran dry) cannot run dry at once.
    if (started_) ++stats_.underruns;
    adjusted_.assign(static_cast<size_t>(target_level_ms * rate_ / 1000.0), 0);
    smoothed_level_ms_ = target_level_ms;
  } else {
    rate = correction_rate(queued);
  }
  const size_t n = samples.size();
  correction_phase_ += rate * static_cast<double>(n);
  const auto corrections = static_cast<int64_t>(std::trunc(correction_phase_));
  correction_phase_ -= static_cast<double>(corrections);
  const uint64_t count = static_cast<uint64_t>(std::abs(corrections));
  // The corrected samples, spread evenly over this refresh's samples.
  uint64_t next = 0;
  for (size_t i = 0; i < n; ++i) {
    const bool correct = next < count && i == (2 * next + 1) * n / (2 * count);
    if (correct) ++next;
    if (correct && corrections > 0) continue;
    adjusted_.push_back(samples[i]);
    if (correct) adjusted_.push_back(samples[i]);
  }
  if (corrections > 0) stats_.dropped_samples += count;
  if (corrections < 0) stats_.repeated_samples += count;
  SDL_QueueAudio(device_, adjusted_.data(),
                 static_cast<Uint32>(adjusted_.size() * sizeof(int16_t)));
  if (!started_) {
    SDL_PauseAudioDevice(device_, 0);
    started_ = true;
  }
  // The latency is how long the newest sample waits before it is heard.
  const double latency = queued_ms();
  latency_sum_ms_ += latency;
  stats_.max_latency_ms = std::max(stats_.max_latency_ms, latency);
  ++latency_count_;
}

AudioStats AudioOutput::stats() const {
  AudioStats s = stats_;
  s.mean_latency_ms = latency_count_ ? latency_sum_ms_ / static_cast<double>(latency_count_) : 0;
  return s;
}

}  // namespace retrace::host
