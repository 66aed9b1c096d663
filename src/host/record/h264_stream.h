#pragma once
// The compressed picture stream: H.264 by FFmpeg's encoder, set up by the plan (video_plan.h).
// Workers enlarge the refreshes and convert them to YUV 4:2:0 (with our own conversion where it
// makes the library's very bytes, else with the library's, a band of rows at a time); the writer
// runs the encoder, which keeps its own frame threads.
#include <memory>
#include <vector>

#include "host/record/video_plan.h"
#include "host/record/video_stream.h"
#include "host/record/yuv_conversion.h"

struct SwsContext;

namespace retrace::host {

class H264Stream final : public VideoStream {
 public:
  ~H264Stream() override;
  // The encoder and its stream in `output`; fails when this FFmpeg lacks it.
  bool open(FfmpegOutput& output, const VideoShape& shape, const VideoPlan& plan,
            std::string& error);

  bool make_room(int workers, size_t slots, std::string& error) override;
  bool prepare(int worker, size_t slot, const platform::Picture& picture,
               std::string& why) override;
  bool write(size_t slot, int64_t pts, std::string& why) override;
  bool flush(std::string& why) override;

 private:
  // What one worker converts with.
  struct Converter {
    SwsContext* library = nullptr;  // without own_yuv_
    std::vector<uint32_t> band;     // enlarged rows waiting for the library's conversion
    std::vector<int> columns;
    YuvScratch yuv;  // the own conversion's
    ~Converter();
  };

  FfmpegOutput* output_ = nullptr;
  VideoShape shape_;
  AVCodecContext* codec_ = nullptr;
  AVStream* stream_ = nullptr;
  AVPacket* packet_ = nullptr;
  bool own_yuv_ = false;  // convert_to_yuv420 instead of the library's conversion
  std::vector<std::unique_ptr<Converter>> converters_;  // a worker's each
  std::vector<AVFrame*> frames_;                        // a slot's each, the converted picture
};

}  // namespace retrace::host
