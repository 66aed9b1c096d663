#pragma once
// What a run records, in the window and headless alike: the session's sound to a WAV file and the
// show to a video file with its sound, fed from the machine at every retrace.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "files/wav_writer.h"
#include "host/record/video_recorder.h"
#include "platform/machine.h"

namespace retrace::host {

struct ShowOptions;
class ShowSession;

class Recording {
 public:
  // Opens the outputs `options` asks for, fed with `session`'s sound; fails with the reason
  // before anything runs.
  bool open(ShowSession& session, const ShowOptions& options, std::string& error);
  // At every vertical retrace, once the sound up to now has come: the finished refresh, from
  // `scanned` when the host has scanned it out already.
  void refresh(platform::Machine& machine, const platform::Picture* scanned);
  // A write has failed (a full disk, a closed pipe): the run should stop. `why` says which.
  bool failed(std::string& why) const;
  // Every file finished (the sound has come up to the end) and put in place; an output that
  // failed is removed. Each failure, one line each, goes to `errors`.
  void finish(std::vector<std::string>& errors);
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

 private:
  std::unique_ptr<files::WavWriter> wav_;
  std::unique_ptr<VideoRecorder> video_;
};

}  // namespace retrace::host
