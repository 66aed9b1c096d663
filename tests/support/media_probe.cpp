/*
 * Demuxes a media file, decodes its best video and audio streams and reduces the result to counts
 * and checksums. Stream properties are taken from the container first; then each packet goes to
 * its decoder, and the frames that come out are added to the summary at once. A final flush
 * collects what the decoders still hold. One packet and one frame are reused throughout.
 */
#include "support/media_probe.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libavutil/samplefmt.h>
}

namespace retrace::test_support {
namespace {

struct Decoder {
  AVCodecContext* context = nullptr;
  // Runs on every return path; freeing a context that is still null does nothing.
  ~Decoder() { avcodec_free_context(&context); }
};

}  // namespace

MediaSummary probe_media(const std::string& path) {
  MediaSummary summary;
  AVFormatContext* format = nullptr;
  // A failed open frees the format context itself, so only the later exits have to close it.
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) {
    summary.error = "cannot open " + path;
    return summary;
  }
  if (avformat_find_stream_info(format, nullptr) < 0) {
    summary.error = "no stream info";
    avformat_close_input(&format);
    return summary;
  }
  const int video_index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  const int audio_index = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  Decoder video, audio;
  for (auto [index, decoder] : {std::pair{video_index, &video}, std::pair{audio_index, &audio}}) {
    // A negative index means the file has no such stream; its context stays null and the loops
    // below pass it over.
    if (index < 0) continue;
    const AVCodecParameters* parameters = format->streams[index]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
    decoder->context = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(decoder->context, parameters);
    avcodec_open2(decoder->context, codec, nullptr);
  }
  if (video_index >= 0) {
    const AVStream* stream = format->streams[video_index];
    summary.width = stream->codecpar->width;
    summary.height = stream->codecpar->height;
    const AVRational sar =
        av_guess_sample_aspect_ratio(format, format->streams[video_index], nullptr);
    summary.sar_num = sar.num;
    summary.sar_den = sar.den;
    // Falls back to the other rate when the average is unknown. 30000/1001 gives about 29.97, and
    // a zero denominator gives 0.
    const AVRational rate =
        stream->avg_frame_rate.num ? stream->avg_frame_rate : stream->r_frame_rate;
    summary.frame_rate = rate.den ? static_cast<double>(rate.num) / rate.den : 0;
  }
  if (audio_index >= 0) summary.audio_rate = format->streams[audio_index]->codecpar->sample_rate;

  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  auto drain = [&](Decoder& decoder, bool is_video) {
    // Any nonzero result ends the loop, whether the decoder wants more input, has finished or has
    // failed.
    while (avcodec_receive_frame(decoder.context, frame) == 0) {
      if (is_video) {
        // Every plane's pixels, leaving out the padding at the end of each row.
        uint32_t sum = 0;
        const auto pixel_format = static_cast<AVPixelFormat>(frame->format);
        const AVPixFmtDescriptor* layout = av_pix_fmt_desc_get(pixel_format);
        // A palette format keeps its colour table in the second plane, which is not pixels.
        const int planes =
            layout->flags & AV_PIX_FMT_FLAG_PAL ? 1 : av_pix_fmt_count_planes(pixel_format);
        for (int plane = 0; plane < planes; ++plane) {
          const int bytes = av_image_get_linesize(pixel_format, frame->width, plane);
          const bool chroma = plane == 1 || plane == 2;
          // Rounds up, so 5 rows at half chroma height give 3.
          const int rows =
              chroma ? AV_CEIL_RSHIFT(frame->height, layout->log2_chroma_h) : frame->height;
          // The sum depends on order: bytes 1, 2 give 33, but 2, 1 give 63. Unsigned overflow
          // simply wraps.
          for (int y = 0; y < rows; ++y)
            for (int x = 0; x < bytes; ++x)
              sum = sum * 31 + frame->data[plane][y * frame->linesize[plane] + x];
        }
        summary.frame_checksums.push_back(sum);
        ++summary.video_frames;
      } else {
        summary.audio_samples += frame->nb_samples;
        const auto sample_format = static_cast<AVSampleFormat>(frame->format);
        // Interleaved samples share one plane, planar ones have a plane per channel. 1024 stereo
        // samples of 4 bytes make one plane of 8192 bytes or two of 4096.
        const int bytes =
            frame->nb_samples * av_get_bytes_per_sample(sample_format) *
            (av_sample_fmt_is_planar(sample_format) ? 1 : frame->ch_layout.nb_channels);
        const int planes =
            av_sample_fmt_is_planar(sample_format) ? frame->ch_layout.nb_channels : 1;
        for (int plane = 0; plane < planes; ++plane)
          for (int i = 0; i < bytes; ++i)
            summary.audio_checksum = summary.audio_checksum * 31 + frame->extended_data[plane][i];
      }
    }
  };
  while (av_read_frame(format, packet) >= 0) {
    if (packet->stream_index == video_index && video.context) {
      avcodec_send_packet(video.context, packet);
      // Draining after each packet keeps room in the decoder for the next one.
      drain(video, true);
    } else if (packet->stream_index == audio_index && audio.context) {
      avcodec_send_packet(audio.context, packet);
      drain(audio, false);
    }
    av_packet_unref(packet);
  }
  // A null packet signals the end of input, which releases frames the decoder held back, for
  // instance for reordering.
  if (video.context) {
    avcodec_send_packet(video.context, nullptr);
    drain(video, true);
  }
  if (audio.context) {
    avcodec_send_packet(audio.context, nullptr);
    drain(audio, false);
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  avformat_close_input(&format);
  // Set only here, so both early returns leave it false beside their error text.
  summary.opened = true;
  return summary;
}

}  // namespace retrace::test_support
