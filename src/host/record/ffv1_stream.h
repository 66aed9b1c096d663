#pragma once
// The lossless picture stream: FFV1 coded by our own encoder (ffv1_encoder.h), one encoder a
// worker, each coding whole pictures. Every frame stands alone, so the writer only stores them.
#include <memory>
#include <vector>

#include "host/record/ffv1_encoder.h"
#include "host/record/video_stream.h"

namespace retrace::host {

class Ffv1Stream final : public VideoStream {
 public:
  ~Ffv1Stream() override;
  // The stream in `output`, described by our encoder's configuration record.
  bool open(FfmpegOutput& output, const VideoShape& shape, std::string& error);

  bool make_room(int workers, size_t slots, std::string& error) override;
  bool prepare(int worker, size_t slot, const platform::Picture& picture,
               std::string& why) override;
  bool write(size_t slot, int64_t pts, std::string& why) override;
  bool flush(std::string& /*why*/) override { return true; }

 private:
  FfmpegOutput* output_ = nullptr;
  VideoShape shape_;
  AVStream* stream_ = nullptr;
  AVPacket* packet_ = nullptr;
  std::vector<std::unique_ptr<Ffv1Encoder>> encoders_;  // a worker's each
  std::vector<std::vector<uint8_t>> encoded_;           // a slot's each
};

}  // namespace retrace::host
