/*
 * Turns 16-bit samples into encoded sound packets in an FFmpeg output. `encode` queues samples as
 * floats in `pending_` and `send_frame` takes them off the front, one encoder frame at a time,
 * stamping each with the running sample count. The calls must come in order: `open`, any number of
 * `encode`, then `encode_rest` for the remainder and `flush` to drain the encoder.
 */
#include "host/record/sound_stream.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

#include <algorithm>

namespace retrace::host {

SoundStream::~SoundStream() {
  // These FFmpeg calls accept null pointers, so an `open` that stopped halfway is cleaned up too.
  // `output_` and `stream_` are not freed here; the output object must outlive its use by this
  // one.
  av_frame_free(&frame_);
  av_packet_free(&packet_);
  avcodec_free_context(&codec_);
}

bool SoundStream::open(FfmpegOutput& output, VideoFormat format, int rate, std::string& error) {
  output_ = &output;
  const bool lossless = format == VideoFormat::lossless_mkv;
  const AVCodec* encoder = avcodec_find_encoder(lossless ? AV_CODEC_ID_FLAC : AV_CODEC_ID_AAC);
  if (!encoder) {
    error = "cannot record to " + output.path() + ": this FFmpeg has no " +
            (lossless ? "FLAC encoder" : "AAC encoder; record to .mkv instead");
    return false;
  }
  codec_ = avcodec_alloc_context3(encoder);
  if (!codec_) {
    error = "out of memory starting the recording";
    return false;
  }
  codec_->sample_rate = rate;
  av_channel_layout_default(&codec_->ch_layout, 1);
  codec_->sample_fmt = lossless ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_FLTP;
  codec_->time_base = AVRational{1, rate};
  if (!lossless) codec_->bit_rate = 160000;
  // The flag has to be set before the encoder opens, because that is when it decides to put its
  // headers in the stream's parameters.
  if (output.global_header()) codec_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  const int code = avcodec_open2(codec_, encoder, nullptr);
  if (code < 0) {
    error = ffmpeg_failure("cannot start the sound encoder", code);
    return false;
  }
  // An encoder that takes frames of any length reports 0 here, and the default of 4096 stays.
  if (codec_->frame_size > 0) frame_size_ = codec_->frame_size;
  stream_ = output.add_stream();
  packet_ = av_packet_alloc();
  frame_ = av_frame_alloc();
  if (!stream_ || !packet_ || !frame_) {
    error = "out of memory starting the recording";
    return false;
  }
  stream_->time_base = codec_->time_base;
  // Copied only after the encoder has opened, so the headers it produced then are included.
  avcodec_parameters_from_context(stream_->codecpar, codec_);
  frame_->format = codec_->sample_fmt;
  frame_->sample_rate = rate;
  frame_->nb_samples = frame_size_;
  av_channel_layout_default(&frame_->ch_layout, 1);
  // The buffer is sized from the format, sample count and channel layout, which must all be set by
  // now.
  if (av_frame_get_buffer(frame_, 0) < 0) {
    error = "out of memory starting the recording";
    return false;
  }
  return true;
}

bool SoundStream::send_frame(int samples, std::string& why) {
  // The encoder may still refer to the previous frame's data; this gives the frame a buffer of its
  // own before it is overwritten.
  if (av_frame_make_writable(frame_) < 0) {
    why = "out of memory recording sound";
    return false;
  }
  frame_->nb_samples = samples;
  if (codec_->sample_fmt == AV_SAMPLE_FMT_S16) {
    auto* out = reinterpret_cast<int16_t*>(frame_->data[0]);
    // Undoes the division in `encode` exactly, so FLAC gets the original values: -32768 becomes
    // -1.0 and then -32768 again.
    for (int i = 0; i < samples; ++i)
      out[i] = static_cast<int16_t>(std::clamp(pending_[i] * 32768.0f, -32768.0f, 32767.0f));
  } else {
    std::copy_n(pending_.begin(), samples, reinterpret_cast<float*>(frame_->data[0]));
  }
  // Timestamps count samples: full frames of 4096 start at 0, 4096, 8192.
  frame_->pts = pts_;
  pts_ += samples;
  pending_.erase(pending_.begin(), pending_.begin() + samples);
  return output_->encode(codec_, stream_, frame_, packet_, why);
}

bool SoundStream::encode(const std::vector<int16_t>& samples, std::string& why) {
  for (int16_t v : samples) pending_.push_back(static_cast<float>(v) / 32768.0f);
  // With frames of 4096, 10000 queued samples give two frames and leave 1808 waiting.
  while (static_cast<int>(pending_.size()) >= frame_size_)
    if (!send_frame(frame_size_, why)) return false;
  return true;
}

bool SoundStream::encode_rest(std::string& why) {
  if (pending_.empty()) return true;
  const bool variable = codec_->codec->capabilities &
                        (AV_CODEC_CAP_VARIABLE_FRAME_SIZE | AV_CODEC_CAP_SMALL_LAST_FRAME);
  // An encoder that cannot take a short last frame gets zeros up to the full size, so 1808 samples
  // become 4096.
  if (!variable) pending_.resize(frame_size_, 0.0f);
  return send_frame(static_cast<int>(pending_.size()), why);
}

bool SoundStream::flush(std::string& why) {
  // A null frame tells the encoder that the input has ended, so no samples can be encoded
  // afterwards.
  return output_->encode(codec_, stream_, nullptr, packet_, why);
}

}  // namespace retrace::host
