#pragma once
// What a run records, in the window and headless alike: the sound to a WAV file and the show to a
// video file with its sound, fed from the machine at every retrace.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "files/wav_writer.h"
#include "host/record/video_recorder.h"
#include "host/sound/audio_tap.h"

namespace retrace::host {

struct ShowOptions;

class Recording {
 public:
  // Opens the outputs `options` asks for; fails with the reason before anything runs.
  bool open(platform::Machine& machine, const ShowOptions& options, std::string& error);
  // At the start of every vertical retrace: the finished refresh and the sound up to now.
  void refresh(platform::Machine& machine);
  // The same, for a host that has scanned the finished refresh out already.
  void refresh(platform::Machine& machine, const platform::Picture& scanned);
  // A write has failed (a full disk, a closed pipe): the run should stop. `why` says which.
  bool failed(std::string& why) const;
  // The sound up to the end, then every file finished and put in place; an output that failed
  // is removed. Each failure, one line each, goes to `errors`.
  void finish(platform::Machine& machine, std::vector<std::string>& errors);
  // Every file this run will write, with its kind, for the checks before it starts.
  static std::vector<files::PlannedOutput> outputs(const ShowOptions& options);
  // The files being written now (the video, then the sound), added to `outputs`.
  void open_outputs(std::vector<const files::OutputFile*>& outputs) const;
  // Gives every recording up: the encoders stop, the temporaries are removed and the names are
  // left as they were.
  void discard();
  // Why the video recording `options` asks for would need more memory than the machine has
  // available, with the largest --record-scale that fits; none when it fits (or when nothing
  // tells what is available).
  static std::optional<std::string> memory_refusal(const ShowOptions& options);
  // The audio tap, for a host that also plays the sound; null when nothing asked for sound.
  AudioTap* audio() { return audio_.get(); }
  // Starts the sound for a host that plays it even when nothing is recorded.
  void ensure_audio(platform::Machine& machine, SoundModel model);

 private:
  std::unique_ptr<AudioTap> audio_;
  std::unique_ptr<files::WavWriter> wav_;
  std::unique_ptr<VideoRecorder> video_;
};

}  // namespace retrace::host
