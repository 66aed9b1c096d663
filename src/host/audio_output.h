#pragma once
// The sound in the window: the audio tap's PCM queued to an SDL audio device. The queue is kept
// near a fixed latency; when the device's clock and the wall clock part (they never run at quite
// the same rate), one sample in a thousand is dropped or repeated until the queue is back, so the
// sound neither lags further and further behind the picture nor runs dry.
#include <SDL.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace retrace::host {

struct AudioStats {
  uint64_t underruns = 0;
  double mean_latency_ms = 0;
  double max_latency_ms = 0;
};

class AudioOutput {
 public:
  // Opens the default device; on failure the show plays silently and `error` says why.
  bool open(uint32_t rate, std::string& error);
  ~AudioOutput();

  // Queues the samples of one refresh; call once per refresh, after the sound up to now is made.
  void play(std::span<const int16_t> samples);
  AudioStats stats() const;
  bool is_open() const { return device_ != 0; }

  // What stays queued between refreshes; a refresh's sound (about 14 ms) comes on top of it.
  static constexpr double target_latency_ms = 20.0;

 private:
  double queued_ms() const;

  SDL_AudioDeviceID device_ = 0;
  uint32_t rate_ = 48000;
  bool started_ = false;
  uint64_t underruns_ = 0;
  double latency_sum_ms_ = 0;
  double latency_max_ms_ = 0;
  uint64_t latency_count_ = 0;
  uint64_t correction_phase_ = 0;
  std::vector<int16_t> adjusted_;
};

}  // namespace retrace::host
