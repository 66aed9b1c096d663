#include "host/record/video_stream.h"

#include <climits>

namespace retrace::host {

VideoShape video_shape(int width, int height, int scale, uint64_t frame_seconds_num,
                       uint64_t frame_seconds_den) {
  VideoShape shape;
  shape.width = width * scale;
  shape.height = height * scale;
  av_reduce(&shape.time_base.num, &shape.time_base.den, static_cast<int64_t>(frame_seconds_num),
            static_cast<int64_t>(frame_seconds_den), INT32_MAX);
  // The stored pixels are square steps of the native picture; their aspect shows it as 4:3.
  av_reduce(&shape.aspect.num, &shape.aspect.den, 4LL * shape.height, 3LL * shape.width, 1 << 16);
  return shape;
}

AVStream* add_video_stream(FfmpegOutput& output, const VideoShape& shape) {
  AVStream* stream = output.add_stream();
  if (!stream) return nullptr;
  stream->time_base = shape.time_base;
  stream->sample_aspect_ratio = shape.aspect;
  stream->avg_frame_rate = av_inv_q(shape.time_base);
  stream->r_frame_rate = stream->avg_frame_rate;
  return stream;
}

}  // namespace retrace::host
