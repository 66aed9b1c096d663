#pragma once
// The picture side of a recording, as the recorder drives it: workers turn refreshes into what
// the file stores, each with its own state, and the writer puts them in the file in order. FFV1
// (ffv1_stream.h) codes on the workers; H.264 (h264_stream.h) converts there and codes on the
// writer.
#include <cstddef>
#include <cstdint>
#include <string>

#include "host/record/ffmpeg_output.h"
#include "platform/video/picture.h"

namespace retrace::host {

// The stream's picture size, frame period and pixel aspect.
struct VideoShape {
  int width = 0;
  int height = 0;
  AVRational time_base{1, 1};
  AVRational aspect{1, 1};
};

// The shape of `width` x `height` pictures enlarged by `scale`, one every
// frame_seconds_num / frame_seconds_den seconds, shown as 4:3.
VideoShape video_shape(int width, int height, int scale, uint64_t frame_seconds_num,
                       uint64_t frame_seconds_den);

// A new stream of `output` with the shape's time base, frame rate and pixel aspect; null when out
// of memory.
AVStream* add_video_stream(FfmpegOutput& output, const VideoShape& shape);

class VideoStream {
 public:
  virtual ~VideoStream() = default;
  // The state of `workers` workers (at least one: the caller's thread without threads) and of
  // `slots` refreshes in flight.
  virtual bool make_room(int workers, size_t slots, std::string& error) = 0;
  // On worker `worker`: makes the file's form of `picture` in slot `slot`.
  virtual bool prepare(int worker, size_t slot, const platform::Picture& picture,
                       std::string& why) = 0;
  // On the writer: slot `slot`'s picture into the file, shown at `pts`.
  virtual bool write(size_t slot, int64_t pts, std::string& why) = 0;
  // At the end: what the encoder still holds.
  virtual bool flush(std::string& why) = 0;
};

}  // namespace retrace::host
