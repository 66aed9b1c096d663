#include "host/record/video_recorder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "files/output_file.h"
#include "host/record/enlargement.h"
#include "host/record/ffv1_encoder.h"
#include "host/record/video_plan.h"
#include "host/record/yuv_conversion.h"
#include "platform/video/scan_out.h"

namespace retrace::host {
namespace {

// Rows enlarged at a time before the colour conversion of an H.264 picture, so that no whole
// enlarged picture in RGB is ever kept.
constexpr int conversion_band_rows = 16;

std::string av_error_text(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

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

int available_cores() {
  return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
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

// Workers and the writer leave the stop signals to the show's thread, which acts on them.
class SignalsBlocked {
 public:
  SignalsBlocked() {
    sigset_t stops;
    sigemptyset(&stops);
    for (int n : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT}) sigaddset(&stops, n);
    pthread_sigmask(SIG_BLOCK, &stops, &previous_);
  }
  ~SignalsBlocked() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  SignalsBlocked(const SignalsBlocked&) = delete;
  SignalsBlocked& operator=(const SignalsBlocked&) = delete;

 private:
  sigset_t previous_;
};

}  // namespace

struct VideoRecorder::State {
  // One refresh on its way from the caller to the file.
  struct Slot {
    enum class Stage { free, filled, preparing, prepared };
    Stage stage = Stage::free;
    std::unique_ptr<platform::VideoAdapter> adapter;  // set: scan this out first
    uint64_t refresh_number = 0;
    platform::Picture picture;
    int64_t pts = 0;
    std::vector<int16_t> sound_before;  // the sound that came before this refresh
    bool has_picture = false;
    AVFrame* frame = nullptr;      // H.264: the converted picture for the writer's encoder
    std::vector<uint8_t> encoded;  // FFV1: the encoded picture
    ~Slot() { av_frame_free(&frame); }
  };

  // What one preparing thread (or the caller's thread, without workers) owns.
  struct Worker {
    // FFV1: this worker's own encoder, which enlarges the native picture row by row as it codes.
    std::unique_ptr<Ffv1Encoder> ffv1;
    SwsContext* convert = nullptr;  // H.264: the library's conversion, without own_yuv
    std::vector<uint32_t> band;     // H.264: enlarged rows waiting for the library's conversion
    YuvScratch yuv;                 // H.264: the own conversion's
    std::vector<int> columns;
    std::thread thread;
    ~Worker() {
      if (convert) sws_freeContext(convert);
    }
  };

  VideoRecorderSettings settings;
  bool mkv = false;
  // The file goes through the output writer, which the muxer reaches through its own I/O.
  std::unique_ptr<files::OutputFile> output;
  AVIOContext* io = nullptr;
  AVFormatContext* format = nullptr;
  AVCodecContext* video = nullptr;  // H.264's encoder; FFV1's are the workers' own
  // The video stream's picture size, frame period and pixel aspect.
  int video_width = 0, video_height = 0;
  AVRational video_time_base{1, 1};
  AVRational video_aspect{1, 1};
  AVCodecContext* audio = nullptr;
  AVStream* video_stream = nullptr;
  AVStream* audio_stream = nullptr;
  AVFrame* audio_frame = nullptr;
  AVPacket* packet = nullptr;
  std::vector<float> pending_audio;
  int audio_frame_size = 4096;
  int64_t audio_pts = 0;
  int64_t last_video_pts = -1;
  std::atomic<uint64_t> frames{0};
  bool header_written = false;

  std::vector<std::unique_ptr<Worker>> workers;
  bool threaded = false;
  bool own_yuv = false;  // H.264: convert_to_yuv420 instead of the library's conversion
  std::thread writer;
  std::vector<std::unique_ptr<Slot>> slots;
  std::vector<int16_t> sound_in;  // the caller's sound since the last refresh
  // Counts of refreshes handed over, claimed by workers and written; a refresh's slot is its
  // count modulo the ring's size.
  uint64_t handed = 0, claimed = 0, written = 0;
  bool closing = false;  // nothing more comes: drain the ring and end
  bool abandon = false;  // end now, the file is not finished
  std::mutex lock;
  std::condition_variable slot_freed, slot_filled, slot_prepared;
  std::atomic<bool> failed{false};
  std::string error;

  ~State() {
    stop_threads(true);
    slots.clear();
    workers.clear();
    av_frame_free(&audio_frame);
    av_packet_free(&packet);
    avcodec_free_context(&video);
    avcodec_free_context(&audio);
    close_io();
    if (format) avformat_free_context(format);
    // A recording not finished leaves nothing: the output's temporary goes with it.
    output.reset();
  }

  // This FFmpeg hands the bytes to write as a pointer to modifiable ones.
  static int write_to_output(void* opaque, uint8_t* bytes, int count) {
    FILE* stream = static_cast<State*>(opaque)->output->stream();
    return std::fwrite(bytes, 1, static_cast<size_t>(count), stream) == static_cast<size_t>(count)
               ? count
               : AVERROR(errno ? errno : EIO);
  }

  static int64_t seek_in_output(void* opaque, int64_t offset, int whence) {
    FILE* stream = static_cast<State*>(opaque)->output->stream();
    if (whence == AVSEEK_SIZE) return AVERROR(ENOSYS);
    if (::fseeko(stream, offset, whence & ~AVSEEK_FORCE) != 0) return AVERROR(errno);
    return ::ftello(stream);
  }

  // The muxer's I/O over the output: seekable when it is a file, so that the container's
  // header is filled in at the end; a device or FIFO takes the stream as it comes.
  bool open_io(std::string& error) {
    output = std::make_unique<files::OutputFile>(settings.path);
    if (!output->open(error)) return false;
    constexpr int io_buffer_size = 1 << 16;
    auto* buffer = static_cast<unsigned char*>(av_malloc(io_buffer_size));
    io = buffer ? avio_alloc_context(buffer, io_buffer_size, 1, this, nullptr, write_to_output,
                                     output->seekable() ? seek_in_output : nullptr)
                : nullptr;
    if (!io) {
      av_free(buffer);
      error = "out of memory starting the recording";
      return false;
    }
    io->seekable = output->seekable() ? AVIO_SEEKABLE_NORMAL : 0;
    format->pb = io;
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    return true;
  }

  void close_io() {
    if (!io) return;
    avio_flush(io);
    av_freep(&io->buffer);
    avio_context_free(&io);
    if (format) format->pb = nullptr;
  }

  bool fail(const std::string& what, int code) {
    std::lock_guard<std::mutex> guard(lock);
    if (!failed) error = what + (code ? ": " + av_error_text(code) : "");
    failed = true;
    slot_freed.notify_all();
    slot_filled.notify_all();
    slot_prepared.notify_all();
    return false;
  }

  void stop_threads(bool now) {
    {
      std::lock_guard<std::mutex> guard(lock);
      closing = true;
      abandon = abandon || now;
    }
    slot_filled.notify_all();
    slot_prepared.notify_all();
    slot_freed.notify_all();
    for (auto& worker : workers)
      if (worker->thread.joinable()) worker->thread.join();
    if (writer.joinable()) writer.join();
  }

  // --- The file's side: only the writer thread (or the caller's, without workers) runs these.

  bool write_packet(AVPacket* encoded, AVRational time_base, AVStream* stream) {
    av_packet_rescale_ts(encoded, time_base, stream->time_base);
    encoded->stream_index = stream->index;
    const int written_code = av_interleaved_write_frame(format, encoded);
    if (written_code < 0) return fail("cannot write " + settings.path, written_code);
    return true;
  }

  bool drain(AVCodecContext* codec, AVStream* stream) {
    for (;;) {
      const int got = avcodec_receive_packet(codec, packet);
      if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
      if (got < 0) return fail("cannot encode " + settings.path, got);
      if (!write_packet(packet, codec->time_base, stream)) return false;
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

  void encode_sound(const std::vector<int16_t>& samples) {
    for (int16_t v : samples) pending_audio.push_back(static_cast<float>(v) / 32768.0f);
    while (static_cast<int>(pending_audio.size()) >= audio_frame_size && !failed)
      send_audio_frame(audio_frame_size);
  }

  // The sound before a refresh, then its picture, in the order the caller gave them.
  void write_slot(Slot& slot) {
    encode_sound(slot.sound_before);
    slot.sound_before.clear();
    if (failed || !slot.has_picture) return;
    if (mkv) {
      // Every FFV1 frame is a keyframe; the muxer keeps its own copy of the bytes.
      if (slot.encoded.size() > INT_MAX - AV_INPUT_BUFFER_PADDING_SIZE ||
          av_new_packet(packet, static_cast<int>(slot.encoded.size())) < 0) {
        fail("out of memory recording video", 0);
        return;
      }
      std::memcpy(packet->data, slot.encoded.data(), slot.encoded.size());
      packet->pts = packet->dts = slot.pts;
      packet->flags |= AV_PKT_FLAG_KEY;
      if (write_packet(packet, video_time_base, video_stream)) ++frames;
    } else {
      slot.frame->pts = slot.pts;
      if (send(video, video_stream, slot.frame)) ++frames;
    }
  }

  // --- A picture's side: any worker.

  void prepare_slot(Worker& worker, Slot& slot) {
    if (slot.adapter) platform::scan_out(*slot.adapter, slot.refresh_number, slot.picture);
    slot.has_picture = slot.picture.width > 0 && slot.picture.height > 0;
    if (!slot.has_picture || failed) return;
    const int width = video_width;
    const int height = video_height;
    if (mkv) {
      // FFV1 stores 0x00RRGGBB pixels as they are: the encoder enlarges the native picture's rows
      // as it codes them.
      const Ffv1Source source{slot.picture.pixels.data(), slot.picture.width, slot.picture.height};
      if (!worker.ffv1->encode(source, slot.encoded)) fail("cannot encode " + settings.path, 0);
      return;
    }
    if (av_frame_make_writable(slot.frame) < 0) {
      fail("out of memory recording video", 0);
      return;
    }
    if (own_yuv) {
      convert_to_yuv420(slot.picture, width, height, planes_of(slot.frame), worker.yuv);
    } else {
      convert_with_library(worker.convert, slot.picture, width, height, worker.band, worker.columns,
                           slot.frame);
    }
  }

  // --- The threads.

  void work(Worker& worker) {
    for (;;) {
      Slot* slot = nullptr;
      {
        std::unique_lock<std::mutex> guard(lock);
        slot_filled.wait(guard, [&] { return abandon || failed || claimed < handed || closing; });
        if (abandon || failed || claimed == handed) return;
        slot = slots[claimed % slots.size()].get();
        ++claimed;
        slot->stage = Slot::Stage::preparing;
      }
      prepare_slot(worker, *slot);
      {
        std::lock_guard<std::mutex> guard(lock);
        slot->stage = Slot::Stage::prepared;
      }
      slot_prepared.notify_all();
    }
  }

  void write() {
    for (;;) {
      Slot* slot = nullptr;
      {
        std::unique_lock<std::mutex> guard(lock);
        slot_prepared.wait(guard, [&] {
          return abandon || failed ||
                 (written < handed &&
                  slots[written % slots.size()]->stage == Slot::Stage::prepared) ||
                 (closing && written == handed);
        });
        if (abandon || failed || written == handed) return;
        slot = slots[written % slots.size()].get();
      }
      write_slot(*slot);
      {
        std::lock_guard<std::mutex> guard(lock);
        slot->stage = Slot::Stage::free;
        ++written;
      }
      slot_freed.notify_all();
    }
  }

  // The caller's next free slot, or null once the recording has failed.
  Slot* next_free_slot() {
    if (!threaded) return slots.front().get();
    std::unique_lock<std::mutex> guard(lock);
    slot_freed.wait(
        guard, [&] { return failed || slots[handed % slots.size()]->stage == Slot::Stage::free; });
    return failed ? nullptr : slots[handed % slots.size()].get();
  }

  // The slot for the refresh shown at `pts`: null for a refresh not later than the last one, or
  // once the recording has failed.
  Slot* slot_for(int64_t pts) {
    if (failed || pts <= last_video_pts) return nullptr;
    Slot* slot = next_free_slot();
    if (!slot) return nullptr;
    last_video_pts = pts;
    slot->pts = pts;
    return slot;
  }

  void hand_over(Slot& slot) {
    slot.sound_before.swap(sound_in);
    sound_in.clear();
    if (!threaded) {
      prepare_slot(*workers.front(), slot);
      write_slot(slot);
      return;
    }
    {
      std::lock_guard<std::mutex> guard(lock);
      slot.stage = Slot::Stage::filled;
      ++handed;
    }
    slot_filled.notify_one();
  }

  // --- Setting up.

  // The stream's size, frame period and pixel aspect, from the settings.
  void shape_video() {
    video_width = settings.width * settings.scale;
    video_height = settings.height * settings.scale;
    av_reduce(&video_time_base.num, &video_time_base.den,
              static_cast<int64_t>(settings.frame_seconds_num),
              static_cast<int64_t>(settings.frame_seconds_den), INT32_MAX);
    // The stored pixels are square steps of the native picture; their aspect shows it as 4:3.
    av_reduce(&video_aspect.num, &video_aspect.den, 4LL * video_height, 3LL * video_width, 1 << 16);
  }

  void describe_video(AVCodecContext* context) const {
    context->width = video_width;
    context->height = video_height;
    context->time_base = video_time_base;
    context->framerate = av_inv_q(video_time_base);
    context->sample_aspect_ratio = video_aspect;
    if (format->oformat->flags & AVFMT_GLOBALHEADER) context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  }

  // FFV1's stream as the muxer is to describe it: our encoder's configuration record is its
  // extradata.
  bool describe_ffv1(AVCodecParameters* parameters, std::string& error_out) const {
    const Ffv1Encoder encoder(video_width, video_height, video_aspect.num, video_aspect.den);
    if (!encoder.valid()) {
      error_out = "cannot record " + std::to_string(video_width) + "x" +
                  std::to_string(video_height) + " pictures";
      return false;
    }
    const std::vector<uint8_t> record = encoder.configuration_record();
    parameters->extradata =
        static_cast<uint8_t*>(av_mallocz(record.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!parameters->extradata) {
      error_out = "out of memory starting the recording";
      return false;
    }
    std::memcpy(parameters->extradata, record.data(), record.size());
    parameters->extradata_size = static_cast<int>(record.size());
    parameters->codec_type = AVMEDIA_TYPE_VIDEO;
    parameters->codec_id = AV_CODEC_ID_FFV1;
    parameters->format = AV_PIX_FMT_0RGB32;
    parameters->width = video_width;
    parameters->height = video_height;
    parameters->sample_aspect_ratio = video_aspect;
    parameters->bits_per_raw_sample = 8;
    parameters->field_order = AV_FIELD_PROGRESSIVE;
    return true;
  }

  VideoPlan plan() const {
    return plan_video(mkv ? VideoFormat::lossless_mkv : VideoFormat::compressed_mp4,
                      settings.width * settings.scale, settings.height * settings.scale,
                      settings.workers, available_cores());
  }

  bool start_workers(std::string& error_out) {
    const VideoPlan layout = plan();
    const int worker_count = layout.workers;
    threaded = worker_count > 0;
    const int width = settings.width * settings.scale;
    const int height = settings.height * settings.scale;
    if (!mkv) own_yuv = own_conversion_matches(width, height);
    for (int i = 0; i < std::max(1, worker_count); ++i) {
      // Owned by the list from the start, so that a failure below frees everything once.
      Worker* worker = workers.emplace_back(std::make_unique<Worker>()).get();
      if (mkv) {
        worker->ffv1 =
            std::make_unique<Ffv1Encoder>(width, height, video_aspect.num, video_aspect.den);
      } else if (!own_yuv) {
        worker->convert = sws_getContext(width, height, AV_PIX_FMT_BGR0, width, height,
                                         AV_PIX_FMT_YUV420P, SWS_POINT, nullptr, nullptr, nullptr);
        if (!worker->convert) {
          error_out = "cannot convert pictures for " + settings.path;
          return false;
        }
        worker->band.resize(static_cast<size_t>(width) * conversion_band_rows);
      }
    }
    for (size_t i = 0; i < layout.slots; ++i) {
      Slot* slot = slots.emplace_back(std::make_unique<Slot>()).get();
      if (!mkv) {
        slot->frame = picture_frame(AV_PIX_FMT_YUV420P, width, height);
        if (!slot->frame) {
          error_out = "out of memory starting the recording";
          return false;
        }
      }
    }
    if (!threaded) return true;
    const SignalsBlocked blocked;  // the threads inherit the mask
    for (auto& each : workers)
      each->thread = std::thread([this, w = each.get()] {
        pthread_setname_np(pthread_self(), "record-worker");
        work(*w);
      });
    writer = std::thread([this] {
      pthread_setname_np(pthread_self(), "record-writer");
      write();
    });
    return true;
  }
};

VideoRecorder::VideoRecorder() = default;
VideoRecorder::~VideoRecorder() = default;

uint64_t VideoRecorder::frames_written() const {
  return state_ ? state_->frames.load() : finished_frames_;
}

const files::OutputFile* VideoRecorder::output() const {
  return state_ ? state_->output.get() : nullptr;
}

int VideoRecorder::workers() const {
  return state_ && state_->threaded ? static_cast<int>(state_->workers.size()) : 0;
}

bool VideoRecorder::open(const VideoRecorderSettings& settings, std::string& error) {
  av_log_set_level(AV_LOG_ERROR);
  state_ = std::make_unique<State>();
  State& s = *state_;
  s.settings = settings;
  const bool mkv = settings.format == VideoFormat::lossless_mkv;
  const bool mp4 = !mkv;
  s.mkv = mkv;
  // FFV1 is our own encoder's; H.264 and the sound are FFmpeg's.
  const AVCodec* video_codec = nullptr;
  if (mp4) {
    video_codec = avcodec_find_encoder_by_name("libx264");
    if (!video_codec) video_codec = avcodec_find_encoder(AV_CODEC_ID_H264);
  }
  const AVCodec* audio_codec = avcodec_find_encoder(mkv ? AV_CODEC_ID_FLAC : AV_CODEC_ID_AAC);
  if ((mp4 && !video_codec) || !audio_codec) {
    error = std::string("cannot record to ") + settings.path + ": this FFmpeg has no " +
            (mp4 && !video_codec ? "H.264" : (mkv ? "FLAC" : "AAC")) + " encoder" +
            (mp4 ? "; record to .mkv instead" : "");
    return false;
  }

  int code = avformat_alloc_output_context2(&s.format, nullptr, mkv ? "matroska" : "mp4", nullptr);
  if (code < 0 || !s.format) {
    error = "cannot record to " + settings.path + ": " + av_error_text(code);
    return false;
  }

  // Video.
  const VideoPlan layout = s.plan();
  s.shape_video();
  s.video_stream = avformat_new_stream(s.format, nullptr);
  if (!s.video_stream) {
    error = "out of memory starting the recording";
    return false;
  }
  s.video_stream->time_base = s.video_time_base;
  s.video_stream->sample_aspect_ratio = s.video_aspect;
  s.video_stream->avg_frame_rate = av_inv_q(s.video_time_base);
  s.video_stream->r_frame_rate = s.video_stream->avg_frame_rate;
  if (mkv) {
    if (!s.describe_ffv1(s.video_stream->codecpar, error)) return false;
  } else {
    s.video = avcodec_alloc_context3(video_codec);
    s.describe_video(s.video);
    s.video->pix_fmt = AV_PIX_FMT_YUV420P;
    s.video->gop_size = 70;
    av_opt_set(s.video->priv_data, "preset", "medium", 0);
    // Large pictures: threads and look-ahead within a budget by the picture's size, or, past
    // what any of them fits, a lighter setup (video_plan.h).
    if (layout.h264_threads > 0) s.video->thread_count = layout.h264_threads;
    if (layout.h264_setup == H264Setup::least_memory) {
      av_opt_set(s.video->priv_data, "qp", "16", 0);
    } else {
      av_opt_set(s.video->priv_data, "crf", "16", 0);
    }
    if (layout.h264_setup != H264Setup::preset) {
      av_opt_set(s.video->priv_data, "x264-params",
                 "rc-lookahead=0:bframes=0:ref=1:subme=0:weightp=0:mbtree=0:scenecut=0", 0);
    } else if (layout.h264_lookahead >= 0) {
      av_opt_set_int(s.video->priv_data, "rc-lookahead", layout.h264_lookahead, 0);
    }
    code = avcodec_open2(s.video, video_codec, nullptr);
    if (code < 0) {
      error = "cannot start the video encoder: " + av_error_text(code);
      return false;
    }
    avcodec_parameters_from_context(s.video_stream->codecpar, s.video);
  }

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
  s.audio_frame = av_frame_alloc();
  s.audio_frame->format = s.audio->sample_fmt;
  s.audio_frame->sample_rate = settings.audio_rate;
  s.audio_frame->nb_samples = s.audio_frame_size;
  av_channel_layout_default(&s.audio_frame->ch_layout, 1);
  if (av_frame_get_buffer(s.audio_frame, 0) < 0) {
    error = "out of memory starting the recording";
    return false;
  }

  if (!s.open_io(error)) return false;
  // Through a pipe an .mp4 cannot go back for its index: it is written in fragments instead.
  AVDictionary* muxer_options = nullptr;
  if (!s.mkv && !s.output->seekable())
    av_dict_set(&muxer_options, "movflags", "frag_keyframe+empty_moov", 0);
  code = avformat_write_header(s.format, &muxer_options);
  av_dict_free(&muxer_options);
  if (code < 0) {
    error = "cannot write " + settings.path + ": " + av_error_text(code);
    return false;
  }
  s.header_written = true;
  return s.start_workers(error);
}

void VideoRecorder::add_picture(const platform::Picture& picture, uint64_t refresh_index) {
  if (!state_ || picture.width <= 0 || picture.height <= 0) return;
  State& s = *state_;
  State::Slot* slot = s.slot_for(static_cast<int64_t>(refresh_index));
  if (!slot) return;
  slot->adapter.reset();
  slot->picture.width = picture.width;
  slot->picture.height = picture.height;
  slot->picture.pixels.assign(picture.pixels.begin(), picture.pixels.end());
  s.hand_over(*slot);
}

void VideoRecorder::add_refresh(const platform::VideoAdapter& adapter, uint64_t refresh_index) {
  if (!state_) return;
  State& s = *state_;
  State::Slot* slot = s.slot_for(static_cast<int64_t>(refresh_index));
  if (!slot) return;
  slot->refresh_number = refresh_index;
  if (slot->adapter) {
    *slot->adapter = adapter;
  } else {
    slot->adapter = std::make_unique<platform::VideoAdapter>(adapter);
  }
  s.hand_over(*slot);
}

void VideoRecorder::add_audio(std::span<const int16_t> samples) {
  if (!state_ || state_->failed) return;
  state_->sound_in.insert(state_->sound_in.end(), samples.begin(), samples.end());
}

bool VideoRecorder::finish(std::string& error) {
  if (!state_) return true;
  State& s = *state_;
  s.stop_threads(false);
  if (s.header_written && !s.failed) {
    s.encode_sound(s.sound_in);
    s.sound_in.clear();
    if (!s.pending_audio.empty() && !s.failed) {
      const bool variable = s.audio->codec->capabilities &
                            (AV_CODEC_CAP_VARIABLE_FRAME_SIZE | AV_CODEC_CAP_SMALL_LAST_FRAME);
      if (!variable) s.pending_audio.resize(s.audio_frame_size, 0.0f);
      s.send_audio_frame(static_cast<int>(s.pending_audio.size()));
    }
    if (!s.mkv) s.send(s.video, s.video_stream, nullptr);
    s.send(s.audio, s.audio_stream, nullptr);
    if (!s.failed) {
      const int code = av_write_trailer(s.format);
      if (code < 0) s.fail("cannot finish " + s.settings.path, code);
    }
  }
  s.close_io();
  bool ok = !s.failed;
  std::string committed;
  if (ok && !s.output->commit(committed)) {
    s.fail(committed, 0);
    ok = false;
  }
  if (!ok) error = s.error;
  finished_frames_ = s.frames;
  state_.reset();
  return ok;
}

bool VideoRecorder::failed(std::string& why) const {
  if (!state_ || !state_->failed) return false;
  std::lock_guard<std::mutex> guard(state_->lock);
  why = state_->error;
  return true;
}

}  // namespace retrace::host
