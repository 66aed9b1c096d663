#pragma once
// A recording's file as FFmpeg's muxer writes it: the container, its streams, the packets the
// encoders make and the trailer, through the output writer (files/output_file.h), so that an
// unfinished recording leaves nothing behind. The encoders are the streams' own (ffv1_stream.h,
// h264_stream.h, sound_stream.h); only the writer's thread touches this once the file is open.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <memory>
#include <string>

#include "files/output_file.h"
#include "host/record/video_plan.h"

namespace retrace::host {

// `what`, and FFmpeg's words for `code` when there is one ("cannot write x.mkv: No space left").
std::string ffmpeg_failure(const std::string& what, int code);

class FfmpegOutput {
 public:
  FfmpegOutput() = default;
  // An output not finished removes what it wrote.
  ~FfmpegOutput();
  FfmpegOutput(const FfmpegOutput&) = delete;
  FfmpegOutput& operator=(const FfmpegOutput&) = delete;

  // The container of `format` (Matroska, MP4) for the file at `path`; nothing is written until
  // start().
  bool create(const std::string& path, VideoFormat format, std::string& error);
  const std::string& path() const { return path_; }
  // A new stream, numbered in the order they are added; null when out of memory.
  AVStream* add_stream();
  // Whether the container keeps the codecs' headers itself (AV_CODEC_FLAG_GLOBAL_HEADER).
  bool global_header() const;

  // Opens the file and writes the container's header: a file is written seekable, so that the
  // header is filled in at the end; a device or FIFO takes the stream as it comes, and an MP4
  // then goes in fragments, since it cannot go back for its index.
  bool start(std::string& error);
  bool started() const { return started_; }

  // One encoded packet of `stream`, its times in `time_base`.
  bool write(AVPacket* packet, AVRational time_base, AVStream* stream, std::string& why);
  // `frame` (null: the end) into `codec`, and every packet it gives into the file.
  bool encode(AVCodecContext* codec, AVStream* stream, AVFrame* frame, AVPacket* packet,
              std::string& why);

  // Writes the trailer and puts the finished file in place.
  bool finish(std::string& why);
  // The file being written; null before start().
  const files::OutputFile* file() const { return file_.get(); }

 private:
  static int write_to_file(void* opaque, uint8_t* bytes, int count);
  static int64_t seek_in_file(void* opaque, int64_t offset, int whence);
  void close_io();

  std::string path_;
  std::unique_ptr<files::OutputFile> file_;
  AVIOContext* io_ = nullptr;
  AVFormatContext* format_ = nullptr;
  bool fragments_when_piped_ = false;
  bool started_ = false;
};

}  // namespace retrace::host
