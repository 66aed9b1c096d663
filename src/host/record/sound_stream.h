#pragma once
// A recording's sound: mono at the output's rate, FLAC from 16-bit samples beside the lossless
// picture, AAC at 160 kbit/s beside H.264. Its time base is the sample rate and it starts at the
// program's first moment, as the picture does, so the two stay in step.
#include <cstdint>
#include <string>
#include <vector>

#include "host/record/ffmpeg_output.h"
#include "host/record/video_plan.h"

namespace retrace::host {

class SoundStream {
 public:
  SoundStream() = default;
  ~SoundStream();
  SoundStream(const SoundStream&) = delete;
  SoundStream& operator=(const SoundStream&) = delete;

  // The encoder for `format` and its stream in `output`; fails when this FFmpeg lacks it.
  bool open(FfmpegOutput& output, VideoFormat format, int rate, std::string& error);
  // Codes every whole frame of the samples given so far (the rest waits for more).
  bool encode(const std::vector<int16_t>& samples, std::string& why);
  // Codes what is left as a last frame, padded with silence where the encoder needs whole ones.
  bool encode_rest(std::string& why);
  // Takes what the encoder still holds.
  bool flush(std::string& why);

 private:
  bool send_frame(int samples, std::string& why);

  FfmpegOutput* output_ = nullptr;
  AVCodecContext* codec_ = nullptr;
  AVStream* stream_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  std::vector<float> pending_;
  int frame_size_ = 4096;
  int64_t pts_ = 0;
};

}  // namespace retrace::host
