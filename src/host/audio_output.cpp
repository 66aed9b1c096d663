#include "host/audio_output.h"

#include <algorithm>

namespace retrace::host {
namespace {
constexpr double drift_band_ms = 8.0;    // how far the queue may wander before it is corrected
constexpr uint64_t correction_every = 1000;  // one sample in this many is dropped or repeated
}  // namespace

bool AudioOutput::open(uint32_t rate, std::string& error) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    error = std::string("no sound: ") + SDL_GetError();
    return false;
  }
  SDL_AudioSpec wanted{};
  wanted.freq = static_cast<int>(rate);
  wanted.format = AUDIO_S16SYS;
  wanted.channels = 1;
  wanted.samples = 256;
  SDL_AudioSpec got{};
  device_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, &got, 0);
  if (device_ == 0) {
    error = std::string("no sound: ") + SDL_GetError();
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
  return 1000.0 * SDL_GetQueuedAudioSize(device_) / (2.0 * rate_);
}

void AudioOutput::play(std::span<const int16_t> samples) {
  if (!device_ || samples.empty()) return;
  const double queued = queued_ms();
  if (started_ && queued == 0) ++underruns_;
  adjusted_.clear();
  if (!started_) {
    // Start with the target latency of silence in front, so the first refreshes cannot run dry.
    adjusted_.assign(static_cast<size_t>(target_latency_ms * rate_ / 1000.0), 0);
  }
  const bool too_full = queued > target_latency_ms + drift_band_ms;
  const bool too_empty = started_ && queued < target_latency_ms - drift_band_ms;
  for (int16_t s : samples) {
    const bool correct = (too_full || too_empty) && ++correction_phase_ % correction_every == 0;
    if (correct && too_full) continue;
    adjusted_.push_back(s);
    if (correct && too_empty) adjusted_.push_back(s);
  }
  SDL_QueueAudio(device_, adjusted_.data(), static_cast<Uint32>(adjusted_.size() * sizeof(int16_t)));
  if (!started_) {
    SDL_PauseAudioDevice(device_, 0);
    started_ = true;
  }
  // The latency is how long the newest sample waits before it is heard.
  const double latency = queued_ms();
  latency_sum_ms_ += latency;
  latency_max_ms_ = std::max(latency_max_ms_, latency);
  ++latency_count_;
}

AudioStats AudioOutput::stats() const {
  AudioStats s;
  s.underruns = underruns_;
  s.mean_latency_ms = latency_count_ ? latency_sum_ms_ / latency_count_ : 0;
  s.max_latency_ms = latency_max_ms_;
  return s;
}

}  // namespace retrace::host
