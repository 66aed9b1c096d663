#include "host/record/ffmpeg_output.h"

#include <cerrno>
#include <cstdio>

namespace retrace::host {

std::string ffmpeg_failure(const std::string& what, int code) {
  if (!code) return what;
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return what + ": " + text;
}

FfmpegOutput::~FfmpegOutput() {
  close_io();
  if (format_) avformat_free_context(format_);
  // The output's temporary goes with it unless it was committed.
  file_.reset();
}

bool FfmpegOutput::create(const std::string& path, VideoFormat format, std::string& error) {
  path_ = path;
  const bool mkv = format == VideoFormat::lossless_mkv;
  fragments_when_piped_ = !mkv;
  const int code =
      avformat_alloc_output_context2(&format_, nullptr, mkv ? "matroska" : "mp4", nullptr);
  if (code < 0 || !format_) {
    error = ffmpeg_failure("cannot record to " + path, code);
    return false;
  }
  return true;
}

AVStream* FfmpegOutput::add_stream() {
  return avformat_new_stream(format_, nullptr);
}

bool FfmpegOutput::global_header() const {
  return (format_->oformat->flags & AVFMT_GLOBALHEADER) != 0;
}

// This FFmpeg hands the bytes to write as a pointer to modifiable ones.
int FfmpegOutput::write_to_file(void* opaque, uint8_t* bytes, int count) {
  FILE* stream = static_cast<FfmpegOutput*>(opaque)->file_->stream();
  return std::fwrite(bytes, 1, static_cast<size_t>(count), stream) == static_cast<size_t>(count)
             ? count
             : AVERROR(errno ? errno : EIO);
}

int64_t FfmpegOutput::seek_in_file(void* opaque, int64_t offset, int whence) {
  FILE* stream = static_cast<FfmpegOutput*>(opaque)->file_->stream();
  if (whence == AVSEEK_SIZE) return AVERROR(ENOSYS);
  if (::fseeko(stream, offset, whence & ~AVSEEK_FORCE) != 0) return AVERROR(errno);
  return ::ftello(stream);
}

bool FfmpegOutput::start(std::string& error) {
  file_ = std::make_unique<files::OutputFile>(path_);
  if (!file_->open(error)) return false;
  const bool seekable = file_->seekable();
  constexpr int io_buffer_size = 1 << 16;
  auto* buffer = static_cast<unsigned char*>(av_malloc(io_buffer_size));
  io_ = buffer ? avio_alloc_context(buffer, io_buffer_size, 1, this, nullptr, write_to_file,
                                    seekable ? seek_in_file : nullptr)
               : nullptr;
  if (!io_) {
    av_free(buffer);
    error = "out of memory starting the recording";
    return false;
  }
  io_->seekable = seekable ? AVIO_SEEKABLE_NORMAL : 0;
  format_->pb = io_;
  format_->flags |= AVFMT_FLAG_CUSTOM_IO;

  AVDictionary* muxer_options = nullptr;
  if (!seekable && fragments_when_piped_)
    av_dict_set(&muxer_options, "movflags", "frag_keyframe+empty_moov", 0);
  const int code = avformat_write_header(format_, &muxer_options);
  av_dict_free(&muxer_options);
  if (code < 0) {
    error = ffmpeg_failure("cannot write " + path_, code);
    return false;
  }
  started_ = true;
  return true;
}

bool FfmpegOutput::write(AVPacket* packet, AVRational time_base, AVStream* stream,
                         std::string& why) {
  av_packet_rescale_ts(packet, time_base, stream->time_base);
  packet->stream_index = stream->index;
  const int code = av_interleaved_write_frame(format_, packet);
  if (code < 0) {
    why = ffmpeg_failure("cannot write " + path_, code);
    return false;
  }
  return true;
}

bool FfmpegOutput::encode(AVCodecContext* codec, AVStream* stream, AVFrame* frame, AVPacket* packet,
                          std::string& why) {
  const int sent = avcodec_send_frame(codec, frame);
  if (sent < 0 && sent != AVERROR_EOF) {
    why = ffmpeg_failure("cannot encode " + path_, sent);
    return false;
  }
  for (;;) {
    const int got = avcodec_receive_packet(codec, packet);
    if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
    if (got < 0) {
      why = ffmpeg_failure("cannot encode " + path_, got);
      return false;
    }
    if (!write(packet, codec->time_base, stream, why)) return false;
  }
}

bool FfmpegOutput::finish(std::string& why) {
  const int code = av_write_trailer(format_);
  close_io();
  if (code < 0) {
    why = ffmpeg_failure("cannot finish " + path_, code);
    return false;
  }
  return file_->commit(why);
}

void FfmpegOutput::close_io() {
  if (!io_) return;
  avio_flush(io_);
  av_freep(&io_->buffer);
  avio_context_free(&io_);
  if (format_) format_->pb = nullptr;
}

}  // namespace retrace::host
