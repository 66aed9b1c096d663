#include "host/record/h264_stream.h"

extern "C" {
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstring>

#include "host/record/enlargement.h"

namespace retrace::host {
namespace {

// Rows enlarged at a time before the library's colour conversion, so that no whole enlarged
// picture in RGB is ever kept.
constexpr int conversion_band_rows = 16;

// A picture of `format` with its buffers; null when they cannot be had.
AVFrame* picture_frame(AVPixelFormat format, int width, int height) {
  AVFrame* frame = av_frame_alloc();
  if (!frame) return nullptr;
  frame->format = format;
  frame->width = width;
  frame->height = height;
  if (av_frame_get_buffer(frame, 0) < 0) av_frame_free(&frame);
  return frame;
}

// Nearest-neighbour enlargement of rows [first_row, first_row + rows) of the stream's picture
// into `out` (0x00RRGGBB, `stride` bytes a row); whole steps for a picture of the stream's size.
// `columns` caches the source column of every output column.
void enlarge_rows(const platform::Picture& picture, int width, int height, int first_row, int rows,
                  uint8_t* out, int stride, std::vector<int>& columns) {
  fit_source_columns(columns, picture.width, width);
  int previous_source_y = -1;
  const uint8_t* previous_row = nullptr;
  for (int y = first_row; y < first_row + rows; ++y) {
    auto* row_out = out + static_cast<ptrdiff_t>(y - first_row) * stride;
    const int source_y = enlarged_source(y, picture.height, height);
    if (source_y == previous_source_y) {
      std::memcpy(row_out, previous_row, static_cast<size_t>(width) * 4);
      continue;
    }
    const uint32_t* row = &picture.pixels[static_cast<size_t>(source_y) * picture.width];
    if (picture.width == width) {
      std::memcpy(row_out, row, static_cast<size_t>(width) * 4);
    } else {
      auto* pixels = reinterpret_cast<uint32_t*>(row_out);
      for (int x = 0; x < width; ++x) pixels[x] = row[columns[x]];
    }
    previous_source_y = source_y;
    previous_row = row_out;
  }
}

// `picture` enlarged and converted into `frame` by the scaling library, a band of rows at a time.
void convert_with_library(SwsContext* convert, const platform::Picture& picture, int width,
                          int height, std::vector<uint32_t>& band, std::vector<int>& columns,
                          AVFrame* frame) {
  const int stride = width * 4;
  for (int first = 0; first < height; first += conversion_band_rows) {
    const int rows = std::min(conversion_band_rows, height - first);
    enlarge_rows(picture, width, height, first, rows, reinterpret_cast<uint8_t*>(band.data()),
                 stride, columns);
    const uint8_t* source[1] = {reinterpret_cast<const uint8_t*>(band.data())};
    const int source_stride[1] = {stride};
    sws_scale(convert, source, source_stride, first, rows, frame->data, frame->linesize);
  }
}

YuvPlanes planes_of(AVFrame* frame) {
  YuvPlanes planes;
  for (int i = 0; i < 3; ++i) {
    planes.data[i] = frame->data[i];
    planes.stride[i] = frame->linesize[i];
  }
  return planes;
}

// Whether convert_to_yuv420 makes what the library makes for pictures `width` wide, tried on a
// few rows of pseudo-random colours (every pixel and every pair of them another; a band and a
// part of one, so the memory stays small at any scale). Another build of the library may round
// otherwise; then the library converts.
bool own_conversion_matches(int width, int height) {
  if (!yuv420_covers(width, height)) return false;
  height = std::min(height, conversion_band_rows * 2 + 10);
  SwsContext* convert = sws_getContext(width, height, AV_PIX_FMT_BGR0, width, height,
                                       AV_PIX_FMT_YUV420P, SWS_POINT, nullptr, nullptr, nullptr);
  if (!convert) return false;
  platform::Picture picture;
  picture.resize(width, height);
  uint32_t state = 0x9E3779B9u;
  for (uint32_t& pixel : picture.pixels) {
    state = state * 1664525u + 1013904223u;
    pixel = state >> 8;
  }
  AVFrame* library = picture_frame(AV_PIX_FMT_YUV420P, width, height);
  AVFrame* own = picture_frame(AV_PIX_FMT_YUV420P, width, height);
  bool same = library && own;
  if (same) {
    std::vector<uint32_t> band(static_cast<size_t>(width) * conversion_band_rows);
    std::vector<int> columns;
    convert_with_library(convert, picture, width, height, band, columns, library);
    YuvScratch scratch;
    convert_to_yuv420(picture, width, height, planes_of(own), scratch);
    for (int plane = 0; plane < 3 && same; ++plane) {
      const int plane_width = plane == 0 ? width : width / 2;
      const int plane_height = plane == 0 ? height : height / 2;
      for (int y = 0; y < plane_height && same; ++y)
        same =
            std::memcmp(library->data[plane] + static_cast<ptrdiff_t>(y) * library->linesize[plane],
                        own->data[plane] + static_cast<ptrdiff_t>(y) * own->linesize[plane],
                        static_cast<size_t>(plane_width)) == 0;
    }
  }
  av_frame_free(&library);
  av_frame_free(&own);
  sws_freeContext(convert);
  return same;
}

}  // namespace

H264Stream::Converter::~Converter() {
  if (library) sws_freeContext(library);
}

H264Stream::~H264Stream() {
  for (AVFrame*& frame : frames_) av_frame_free(&frame);
  av_packet_free(&packet_);
  avcodec_free_context(&codec_);
}

bool H264Stream::open(FfmpegOutput& output, const VideoShape& shape, const VideoPlan& plan,
                      std::string& error) {
  output_ = &output;
  shape_ = shape;
  const AVCodec* encoder = avcodec_find_encoder_by_name("libx264");
  if (!encoder) encoder = avcodec_find_encoder(AV_CODEC_ID_H264);
  if (!encoder) {
    error = "cannot record to " + output.path() +
            ": this FFmpeg has no H.264 encoder; record to .mkv instead";
    return false;
  }
  stream_ = add_video_stream(output, shape);
  codec_ = avcodec_alloc_context3(encoder);
  packet_ = av_packet_alloc();
  if (!stream_ || !codec_ || !packet_) {
    error = "out of memory starting the recording";
    return false;
  }
  codec_->width = shape.width;
  codec_->height = shape.height;
  codec_->time_base = shape.time_base;
  codec_->framerate = av_inv_q(shape.time_base);
  codec_->sample_aspect_ratio = shape.aspect;
  if (output.global_header()) codec_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  codec_->pix_fmt = AV_PIX_FMT_YUV420P;
  codec_->gop_size = 70;
  av_opt_set(codec_->priv_data, "preset", "medium", 0);
  // Large pictures: threads and look-ahead within a budget by the picture's size, or, past what
  // any of them fits, a lighter setup (video_plan.h).
  if (plan.h264_threads > 0) codec_->thread_count = plan.h264_threads;
  if (plan.h264_setup == H264Setup::least_memory) {
    av_opt_set(codec_->priv_data, "qp", "16", 0);
  } else {
    av_opt_set(codec_->priv_data, "crf", "16", 0);
  }
  if (plan.h264_setup != H264Setup::preset) {
    av_opt_set(codec_->priv_data, "x264-params",
               "rc-lookahead=0:bframes=0:ref=1:subme=0:weightp=0:mbtree=0:scenecut=0", 0);
  } else if (plan.h264_lookahead >= 0) {
    av_opt_set_int(codec_->priv_data, "rc-lookahead", plan.h264_lookahead, 0);
  }
  const int code = avcodec_open2(codec_, encoder, nullptr);
  if (code < 0) {
    error = ffmpeg_failure("cannot start the video encoder", code);
    return false;
  }
  avcodec_parameters_from_context(stream_->codecpar, codec_);
  return true;
}

bool H264Stream::make_room(int workers, size_t slots, std::string& error) {
  own_yuv_ = own_conversion_matches(shape_.width, shape_.height);
  for (int i = 0; i < workers; ++i) {
    // Owned by the list from the start, so that a failure below frees everything once.
    Converter* converter = converters_.emplace_back(std::make_unique<Converter>()).get();
    if (own_yuv_) continue;
    converter->library =
        sws_getContext(shape_.width, shape_.height, AV_PIX_FMT_BGR0, shape_.width, shape_.height,
                       AV_PIX_FMT_YUV420P, SWS_POINT, nullptr, nullptr, nullptr);
    if (!converter->library) {
      error = "cannot convert pictures for " + output_->path();
      return false;
    }
    converter->band.resize(static_cast<size_t>(shape_.width) * conversion_band_rows);
  }
  for (size_t i = 0; i < slots; ++i) {
    AVFrame*& frame = frames_.emplace_back(nullptr);
    frame = picture_frame(AV_PIX_FMT_YUV420P, shape_.width, shape_.height);
    if (!frame) {
      error = "out of memory starting the recording";
      return false;
    }
  }
  return true;
}

bool H264Stream::prepare(int worker, size_t slot, const platform::Picture& picture,
                         std::string& why) {
  AVFrame* frame = frames_[slot];
  if (av_frame_make_writable(frame) < 0) {
    why = "out of memory recording video";
    return false;
  }
  Converter& converter = *converters_[static_cast<size_t>(worker)];
  if (own_yuv_) {
    convert_to_yuv420(picture, shape_.width, shape_.height, planes_of(frame), converter.yuv);
  } else {
    convert_with_library(converter.library, picture, shape_.width, shape_.height, converter.band,
                         converter.columns, frame);
  }
  return true;
}

bool H264Stream::write(size_t slot, int64_t pts, std::string& why) {
  frames_[slot]->pts = pts;
  return output_->encode(codec_, stream_, frames_[slot], packet_, why);
}

bool H264Stream::flush(std::string& why) {
  return output_->encode(codec_, stream_, nullptr, packet_, why);
}

}  // namespace retrace::host
