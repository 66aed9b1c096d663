#include "host/record/video_recorder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <vector>

namespace retrace::host {
namespace {

std::string av_error_text(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

bool ends_with(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() &&
         s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

struct VideoRecorder::State {
  VideoRecorderSettings settings;
  std::string temporary_path;
  AVFormatContext* format = nullptr;
  AVCodecContext* video = nullptr;
  AVCodecContext* audio = nullptr;
  AVStream* video_stream = nullptr;
  AVStream* audio_stream = nullptr;
  SwsContext* convert = nullptr;
  AVFrame* video_frame = nullptr;
  AVFrame* audio_frame = nullptr;
  AVPacket* packet = nullptr;
  std::vector<uint32_t> scaled;  // the picture at the stream's size, 0x00RRGGBB
  std::vector<float> pending_audio;
  int audio_frame_size = 4096;
  int64_t audio_pts = 0;
  int64_t last_video_pts = -1;
  uint64_t frames = 0;
  bool header_written = false;
  bool failed = false;
  std::string error;

  ~State() {
    if (convert) sws_freeContext(convert);
    av_frame_free(&video_frame);
    av_frame_free(&audio_frame);
    av_packet_free(&packet);
    avcodec_free_context(&video);
    avcodec_free_context(&audio);
    if (format) {
      if (format->pb) avio_closep(&format->pb);
      avformat_free_context(format);
    }
    if (!temporary_path.empty()) std::remove(temporary_path.c_str());
  }

  bool fail(const std::string& what, int code) {
    if (!failed) error = what + (code ? ": " + av_error_text(code) : "");
    failed = true;
    return false;
  }

  bool drain(AVCodecContext* codec, AVStream* stream) {
    for (;;) {
      const int got = avcodec_receive_packet(codec, packet);
      if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
      if (got < 0) return fail("cannot encode " + settings.path, got);
      av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
      packet->stream_index = stream->index;
      const int written = av_interleaved_write_frame(format, packet);
      if (written < 0) return fail("cannot write " + settings.path, written);
    }
  }

  bool send(AVCodecContext* codec, AVStream* stream, AVFrame* frame) {
    const int sent = avcodec_send_frame(codec, frame);
    if (sent < 0 && sent != AVERROR_EOF) return fail("cannot encode " + settings.path, sent);
    return drain(codec, stream);
  }

  bool send_audio_frame(int samples) {
    if (av_frame_make_writable(audio_frame) < 0) return fail("out of memory recording sound", 0);
    audio_frame->nb_samples = samples;
    if (audio->sample_fmt == AV_SAMPLE_FMT_S16) {
      auto* out = reinterpret_cast<int16_t*>(audio_frame->data[0]);
      for (int i = 0; i < samples; ++i)
        out[i] = static_cast<int16_t>(std::clamp(pending_audio[i] * 32768.0f, -32768.0f, 32767.0f));
    } else {
      std::copy_n(pending_audio.begin(), samples, reinterpret_cast<float*>(audio_frame->data[0]));
    }
    audio_frame->pts = audio_pts;
    audio_pts += samples;
    pending_audio.erase(pending_audio.begin(), pending_audio.begin() + samples);
    return send(audio, audio_stream, audio_frame);
  }
};

VideoRecorder::VideoRecorder() = default;
VideoRecorder::~VideoRecorder() = default;

uint64_t VideoRecorder::frames_written() const {
  return state_ ? state_->frames : 0;
}

bool VideoRecorder::open(const VideoRecorderSettings& settings, std::string& error) {
  av_log_set_level(AV_LOG_ERROR);
  state_ = std::make_unique<State>();
  State& s = *state_;
  s.settings = settings;
  const bool mkv = ends_with(settings.path, ".mkv");
  const bool mp4 = ends_with(settings.path, ".mp4");
  if (!mkv && !mp4) {
    error = "cannot record to " + settings.path + ": the name must end in .mkv (lossless) or .mp4";
    return false;
  }
  const char* video_codec_name = mkv ? "ffv1" : "libx264";
  const AVCodec* video_codec = avcodec_find_encoder_by_name(video_codec_name);
  if (!video_codec && mp4) video_codec = avcodec_find_encoder(AV_CODEC_ID_H264);
  const AVCodec* audio_codec = avcodec_find_encoder(mkv ? AV_CODEC_ID_FLAC : AV_CODEC_ID_AAC);
  if (!video_codec || !audio_codec) {
    error = std::string("cannot record to ") + settings.path + ": this FFmpeg has no " +
            (!video_codec ? (mkv ? "FFV1" : "H.264") : (mkv ? "FLAC" : "AAC")) + " encoder" +
            (mp4 ? "; record to .mkv instead" : "");
    return false;
  }

  s.temporary_path = settings.path + ".part-" + std::to_string(::getpid());
  int code = avformat_alloc_output_context2(&s.format, nullptr, mkv ? "matroska" : "mp4", nullptr);
  if (code < 0 || !s.format) {
    error = "cannot record to " + settings.path + ": " + av_error_text(code);
    return false;
  }

  // Video.
  const int width = settings.width * settings.scale;
  const int height = settings.height * settings.scale;
  s.video = avcodec_alloc_context3(video_codec);
  s.video->width = width;
  s.video->height = height;
  AVRational frame_period{};
  av_reduce(&frame_period.num, &frame_period.den, static_cast<int64_t>(settings.frame_seconds_num),
            static_cast<int64_t>(settings.frame_seconds_den), INT32_MAX);
  s.video->time_base = frame_period;
  s.video->framerate = av_inv_q(frame_period);
  // The stored pixels are square steps of the native picture; their aspect shows it as 4:3.
  av_reduce(&s.video->sample_aspect_ratio.num, &s.video->sample_aspect_ratio.den, 4LL * height,
            3LL * width, 1 << 16);
  s.video->pix_fmt = mkv ? AV_PIX_FMT_0RGB32 : AV_PIX_FMT_YUV420P;  // FFV1 stores RGB as it is
  s.video->gop_size = mkv ? 1 : 70;
  if (s.format->oformat->flags & AVFMT_GLOBALHEADER) s.video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (mp4) {
    av_opt_set(s.video->priv_data, "preset", "medium", 0);
    av_opt_set(s.video->priv_data, "crf", "16", 0);
  } else {
    s.video->level = 3;
    s.video->slices = 16;  // lets the encoder use several cores
    s.video->thread_count = 0;
    s.video->thread_type = FF_THREAD_SLICE;
  }
  code = avcodec_open2(s.video, video_codec, nullptr);
  if (code < 0) {
    error = "cannot start the video encoder: " + av_error_text(code);
    return false;
  }
  s.video_stream = avformat_new_stream(s.format, nullptr);
  s.video_stream->time_base = s.video->time_base;
  s.video_stream->sample_aspect_ratio = s.video->sample_aspect_ratio;
  s.video_stream->avg_frame_rate = s.video->framerate;
  s.video_stream->r_frame_rate = s.video->framerate;
  avcodec_parameters_from_context(s.video_stream->codecpar, s.video);

  // Sound.
  s.audio = avcodec_alloc_context3(audio_codec);
  s.audio->sample_rate = settings.audio_rate;
  av_channel_layout_default(&s.audio->ch_layout, 1);
  s.audio->sample_fmt = mkv ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_FLTP;
  s.audio->time_base = AVRational{1, settings.audio_rate};
  if (mp4) s.audio->bit_rate = 160000;
  if (s.format->oformat->flags & AVFMT_GLOBALHEADER) s.audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  code = avcodec_open2(s.audio, audio_codec, nullptr);
  if (code < 0) {
    error = "cannot start the sound encoder: " + av_error_text(code);
    return false;
  }
  if (s.audio->frame_size > 0) s.audio_frame_size = s.audio->frame_size;
  s.audio_stream = avformat_new_stream(s.format, nullptr);
  s.audio_stream->time_base = s.audio->time_base;
  avcodec_parameters_from_context(s.audio_stream->codecpar, s.audio);

  s.packet = av_packet_alloc();
  s.video_frame = av_frame_alloc();
  s.video_frame->format = s.video->pix_fmt;
  s.video_frame->width = width;
  s.video_frame->height = height;
  s.audio_frame = av_frame_alloc();
  s.audio_frame->format = s.audio->sample_fmt;
  s.audio_frame->sample_rate = settings.audio_rate;
  s.audio_frame->nb_samples = s.audio_frame_size;
  av_channel_layout_default(&s.audio_frame->ch_layout, 1);
  if (av_frame_get_buffer(s.video_frame, 0) < 0 || av_frame_get_buffer(s.audio_frame, 0) < 0) {
    error = "out of memory starting the recording";
    return false;
  }
  s.convert = sws_getContext(width, height, AV_PIX_FMT_BGR0, width, height, s.video->pix_fmt,
                             SWS_POINT, nullptr, nullptr, nullptr);
  if (!s.convert) {
    error = "cannot convert pictures for " + settings.path;
    return false;
  }
  s.scaled.resize(static_cast<size_t>(width) * height);

  code = avio_open(&s.format->pb, s.temporary_path.c_str(), AVIO_FLAG_WRITE);
  if (code < 0) {
    error = "cannot write " + settings.path + ": " + av_error_text(code);
    return false;
  }
  code = avformat_write_header(s.format, nullptr);
  if (code < 0) {
    error = "cannot write " + settings.path + ": " + av_error_text(code);
    return false;
  }
  s.header_written = true;
  return true;
}

void VideoRecorder::add_picture(const platform::Picture& picture, uint64_t refresh_index) {
  if (!state_ || state_->failed || picture.width <= 0 || picture.height <= 0) return;
  State& s = *state_;
  const int64_t pts = static_cast<int64_t>(refresh_index);
  if (pts <= s.last_video_pts) return;
  // Nearest-neighbour to the stream's size: whole steps for a picture of the stream's own size.
  const int width = s.video->width;
  const int height = s.video->height;
  for (int y = 0; y < height; ++y) {
    const int source_y = static_cast<int>(static_cast<int64_t>(y) * picture.height / height);
    const uint32_t* row = &picture.pixels[static_cast<size_t>(source_y) * picture.width];
    uint32_t* out = &s.scaled[static_cast<size_t>(y) * width];
    for (int x = 0; x < width; ++x) out[x] = row[static_cast<int64_t>(x) * picture.width / width];
  }
  if (av_frame_make_writable(s.video_frame) < 0) {
    s.fail("out of memory recording video", 0);
    return;
  }
  const uint8_t* source[1] = {reinterpret_cast<const uint8_t*>(s.scaled.data())};
  const int source_stride[1] = {width * 4};
  sws_scale(s.convert, source, source_stride, 0, height, s.video_frame->data,
            s.video_frame->linesize);
  s.video_frame->pts = pts;
  s.last_video_pts = pts;
  if (s.send(s.video, s.video_stream, s.video_frame)) ++s.frames;
}

void VideoRecorder::add_audio(std::span<const int16_t> samples) {
  if (!state_ || state_->failed) return;
  State& s = *state_;
  for (int16_t v : samples) s.pending_audio.push_back(static_cast<float>(v) / 32768.0f);
  while (static_cast<int>(s.pending_audio.size()) >= s.audio_frame_size && !s.failed) {
    s.send_audio_frame(s.audio_frame_size);
  }
}

bool VideoRecorder::finish(std::string& error) {
  if (!state_) return true;
  State& s = *state_;
  if (s.header_written && !s.failed) {
    if (!s.pending_audio.empty()) {
      const bool variable = s.audio->codec->capabilities &
                            (AV_CODEC_CAP_VARIABLE_FRAME_SIZE | AV_CODEC_CAP_SMALL_LAST_FRAME);
      if (!variable) s.pending_audio.resize(s.audio_frame_size, 0.0f);
      s.send_audio_frame(static_cast<int>(s.pending_audio.size()));
    }
    s.send(s.video, s.video_stream, nullptr);
    s.send(s.audio, s.audio_stream, nullptr);
    const int code = av_write_trailer(s.format);
    if (code < 0) s.fail("cannot finish " + s.settings.path, code);
  }
  if (s.format && s.format->pb) avio_closep(&s.format->pb);
  bool ok = !s.failed;
  if (ok && std::rename(s.temporary_path.c_str(), s.settings.path.c_str()) != 0) {
    s.fail("cannot write " + s.settings.path, 0);
    ok = false;
  }
  if (ok) s.temporary_path.clear();
  if (!ok) error = s.error;
  state_.reset();
  return ok;
}

}  // namespace retrace::host
