/*
 * Encodes pictures to FFV1 in two steps: prepare() codes a picture into its slot's byte buffer,
 * and write() copies those bytes into the one packet the stream reuses and passes it to the
 * output. open() comes first, because it stores the shape and output the other methods use;
 * make_room() must follow before any prepare(), which indexes encoders and buffers unchecked.
 */
#include "host/record/ffv1_stream.h"

#include <climits>
#include <cstring>

namespace retrace::host {

Ffv1Stream::~Ffv1Stream() {
  av_packet_free(&packet_);
}

bool Ffv1Stream::open(FfmpegOutput& output, const VideoShape& shape, std::string& error) {
  output_ = &output;
  shape_ = shape;
  stream_ = add_video_stream(output, shape);
  packet_ = av_packet_alloc();
  if (!stream_ || !packet_) {
    error = "out of memory starting the recording";
    return false;
  }
  // Serves only to check the size and produce the record. make_room() builds the workers' encoders
  // from the same four values, so the record describes their frames too.
  const Ffv1Encoder encoder(shape.width, shape.height, shape.aspect.num, shape.aspect.den);
  if (!encoder.valid()) {
    error = "cannot record " + std::to_string(shape.width) + "x" + std::to_string(shape.height) +
            " pictures";
    return false;
  }
  const std::vector<uint8_t> record = encoder.configuration_record();
  AVCodecParameters* parameters = stream_->codecpar;
  // FFmpeg frees extradata with its own allocator, so it must come from av_mallocz. The zeroed
  // padding is for readers that overrun the end and is left out of extradata_size.
  parameters->extradata =
      static_cast<uint8_t*>(av_mallocz(record.size() + AV_INPUT_BUFFER_PADDING_SIZE));
  if (!parameters->extradata) {
    error = "out of memory starting the recording";
    return false;
  }
  std::memcpy(parameters->extradata, record.data(), record.size());
  parameters->extradata_size = static_cast<int>(record.size());
  parameters->codec_type = AVMEDIA_TYPE_VIDEO;
  parameters->codec_id = AV_CODEC_ID_FFV1;
  parameters->format = AV_PIX_FMT_0RGB32;
  parameters->width = shape.width;
  parameters->height = shape.height;
  parameters->sample_aspect_ratio = shape.aspect;
  parameters->bits_per_raw_sample = 8;
  parameters->field_order = AV_FIELD_PROGRESSIVE;
  return true;
}

bool Ffv1Stream::make_room(int workers, size_t slots, std::string& /*error*/) {
  for (int i = 0; i < workers; ++i)
    encoders_.push_back(std::make_unique<Ffv1Encoder>(shape_.width, shape_.height,
                                                      shape_.aspect.num, shape_.aspect.den));
  // Sized once here, so workers preparing different slots never move or share a buffer.
  encoded_.resize(slots);
  return true;
}

bool Ffv1Stream::prepare(int worker, size_t slot, const platform::Picture& picture,
                         std::string& why) {
  // FFV1 stores 0x00RRGGBB pixels as they are: the encoder enlarges the native picture's rows as
  // it codes them.
  const Ffv1Source source{picture.pixels.data(), picture.width, picture.height};
  if (encoders_[static_cast<size_t>(worker)]->encode(source, encoded_[slot])) return true;
  why = "cannot encode " + output_->path();
  return false;
}

bool Ffv1Stream::write(size_t slot, int64_t pts, std::string& why) {
  // Every FFV1 frame is a keyframe; the muxer keeps its own copy of the bytes.
  const std::vector<uint8_t>& encoded = encoded_[slot];
  // Checked before the cast to int; the padding is subtracted because av_new_packet adds it to the
  // size.
  if (encoded.size() > INT_MAX - AV_INPUT_BUFFER_PADDING_SIZE ||
      av_new_packet(packet_, static_cast<int>(encoded.size())) < 0) {
    why = "out of memory recording video";
    return false;
  }
  std::memcpy(packet_->data, encoded.data(), encoded.size());
  packet_->pts = packet_->dts = pts;
  packet_->flags |= AV_PKT_FLAG_KEY;
  return output_->write(packet_, shape_.time_base, stream_, why);
}

}  // namespace retrace::host
