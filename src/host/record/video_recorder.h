#pragma once
// Records the show to a video file with its sound, in-process through FFmpeg's libraries:
// .mkv holds FFV1 video (coded by our own encoder, ffv1_encoder.h) and FLAC sound (both
// lossless), .mp4 holds H.264 and AAC. The video's
// time base is the adapter's exact refresh period, so every emulated refresh is one frame and
// nothing is resampled to another rate; the sound's time base is its sample rate, and both start
// at the program's first moment, so they stay in step. Pictures are enlarged by a whole factor
// with nearest-neighbour pixels and marked with the pixel aspect that shows them as 4:3.
//
// The caller only hands over copies: worker threads scan refreshes out, enlarge and convert them
// (and, for FFV1, whose frames stand alone, encode them, one encoder per worker), and one writer
// thread takes the results in order, encodes the sound (and H.264, whose encoder runs its own
// frame threads) and writes the file. A bounded ring of slots joins them, so the caller waits
// when the encoders fall behind and memory stays within a few pictures whatever the scale.
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "files/output_file.h"
#include "host/record/video_plan.h"
#include "platform/video/picture.h"
#include "platform/video/video_adapter.h"

namespace retrace::host {

struct VideoRecorderSettings {
  std::string path;
  VideoFormat format = VideoFormat::lossless_mkv;  // as the name says (video_format_for)
  int width = 640;                                 // the stream's picture, before the scale
  int height = 400;
  int scale = 1;
  // The refresh period as a fraction of a second: frame_seconds_num / frame_seconds_den.
  uint64_t frame_seconds_num = 0;
  uint64_t frame_seconds_den = 1;
  int audio_rate = 48000;
  // Threads preparing pictures: -1 picks them from the cores and the picture's size; 0 does all
  // the work on the caller's thread, one picture at a time.
  int workers = -1;
};

class VideoRecorder {
 public:
  VideoRecorder();
  ~VideoRecorder();
  VideoRecorder(const VideoRecorder&) = delete;
  VideoRecorder& operator=(const VideoRecorder&) = delete;

  // Sets up the file and its encoders; fails with the reason (an encoder this FFmpeg lacks, a
  // path that cannot be written) and leaves nothing behind.
  bool open(const VideoRecorderSettings& settings, std::string& error);
  // One refresh, as frame `refresh_index` of the stream (counted from the program's start).
  void add_picture(const platform::Picture& picture, uint64_t refresh_index);
  // The same for a refresh not scanned out yet: the recorder scans a copy of the adapter out.
  void add_refresh(const platform::VideoAdapter& adapter, uint64_t refresh_index);
  void add_audio(std::span<const int16_t> samples);
  // Flushes the encoders and puts the finished file in place.
  bool finish(std::string& error);
  // A write or an encode has failed (a full disk): the run should stop. `why` says which.
  bool failed(std::string& why) const;
  // The pictures encoded so far; after finish(), all of them.
  uint64_t frames_written() const;
  // The threads preparing pictures (0: none, all on the caller's thread).
  int workers() const;
  // The file being written; null before open() and after finish().
  const files::OutputFile* output() const;

 private:
  struct State;
  static bool start(State& state, const VideoRecorderSettings& settings, std::string& error);
  std::unique_ptr<State> state_;
  uint64_t finished_frames_ = 0;
};

}  // namespace retrace::host
