// The recorder's FFV1 encoder against libavcodec's own FFV1 decoder: every picture decodes to
// exactly the pixels it was given (enlarged as the recorder enlarges them), with no complaint from
// the decoder, and every slice's footer and CRC hold as version 3 requires.
#include "host/record/ffv1_encoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/crc.h>
#include <libavutil/log.h>
}

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/common/builtin_show.h"
#include "platform/dos/data_source.h"
#include "platform/video/scan_out.h"
#include "support/show_run.h"

namespace retrace {
namespace {

// Pixels lie row by row from the top with no padding, one word each as 0xRRGGBB. The top byte must
// be 0, because expect_round_trip compares whole words with what the decoder gives back.
struct TestPicture {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
};

// The mask matters for generators such as noise(), which fill all 32 bits: without it the top byte
// would make every such pixel differ from its decoded one.
TestPicture make_picture(int width, int height, const std::function<uint32_t(int, int)>& pixel) {
  TestPicture picture{width, height, std::vector<uint32_t>(static_cast<size_t>(width) * height)};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      picture.pixels[static_cast<size_t>(y) * width + x] = pixel(x, y) & 0xFFFFFF;
  return picture;
}

// The picture as the encoder is to see it: nearest neighbour to `width` x `height`.
std::vector<uint32_t> enlarged(const TestPicture& picture, int width, int height) {
  std::vector<uint32_t> out(static_cast<size_t>(width) * height);
  // Each output pixel takes the source pixel at its own position scaled down and rounded towards
  // zero. From 160 to 480 columns, x = 3, 4 and 5 all give 1, so source column 1 is shown three
  // times. The product is taken in 64 bits so that large sizes cannot overflow an int.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      out[static_cast<size_t>(y) * width + x] =
          picture.pixels[static_cast<size_t>(static_cast<int64_t>(y) * picture.height / height) *
                             picture.width +
                         static_cast<size_t>(static_cast<int64_t>(x) * picture.width / width)];
  return out;
}

// Errors the decoder logs while a test decodes; FFmpeg's log is process-wide.
int decoder_errors = 0;
// FFmpeg's levels fall as severity rises, so "<=" means "at least as severe". A warning is printed
// but not counted; an error is both.
void count_errors(void* avcl, int level, const char* format, va_list args) {
  if (level <= AV_LOG_ERROR) ++decoder_errors;
  if (level <= AV_LOG_WARNING) av_log_default_callback(avcl, level, format, args);
}

// An empty error means that pixels holds the full width x height picture; otherwise pixels is
// empty.
struct Decoded {
  std::string error;
  std::vector<uint32_t> pixels;
};

// Decodes one packet in a fresh decoder, which knows the stream only by the size and the
// configuration record given here. The first failure is returned as text rather than asserted, so
// the caller can report it with its case name.
Decoded decode(const std::vector<uint8_t>& record, const std::vector<uint8_t>& packet, int width,
               int height, int threads) {
  Decoded result;
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_FFV1);
  if (!codec) {
    result.error = "no FFV1 decoder";
    return result;
  }
  // avcodec_free_context takes a pointer to the pointer, hence the lambda. It also frees the
  // extradata attached below, so the early returns need no cleanup of their own.
  std::unique_ptr<AVCodecContext, void (*)(AVCodecContext*)> context(
      avcodec_alloc_context3(codec), [](AVCodecContext* c) { avcodec_free_context(&c); });
  context->width = width;
  context->height = height;
  context->thread_count = threads;
  // libavcodec's readers may run past the end of their input, so the buffer needs zeroed padding
  // and must come from FFmpeg's allocator. The padding is left out of extradata_size. All this has
  // to be in place before avcodec_open2, which reads the record.
  context->extradata =
      static_cast<uint8_t*>(av_mallocz(record.size() + AV_INPUT_BUFFER_PADDING_SIZE));
  std::memcpy(context->extradata, record.data(), record.size());
  context->extradata_size = static_cast<int>(record.size());
  if (avcodec_open2(context.get(), codec, nullptr) < 0) {
    result.error = "the decoder refuses the configuration record";
    return result;
  }
  AVPacket* av_packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  av_new_packet(av_packet, static_cast<int>(packet.size()));
  std::memcpy(av_packet->data, packet.data(), packet.size());
  av_packet->flags |= AV_PKT_FLAG_KEY;
  if (avcodec_send_packet(context.get(), av_packet) < 0) result.error = "packet refused";
  // The null packet starts draining. A decoder with several threads may otherwise hold the only
  // picture back and ask for more input.
  avcodec_send_packet(context.get(), nullptr);
  // The check on error comes first so that "packet refused" is not replaced by the failure that
  // follows from it.
  if (result.error.empty() && avcodec_receive_frame(context.get(), frame) < 0)
    result.error = "no picture decoded";
  if (result.error.empty()) {
    // 0RGB32 is a native-endian word with a zero top byte, the same layout as TestPicture, so rows
    // can be copied without conversion.
    if (frame->format != AV_PIX_FMT_0RGB32 || frame->width != width || frame->height != height) {
      result.error = "decoded as another format or size";
    } else {
      result.pixels.resize(static_cast<size_t>(width) * height);
      // Copied row by row because linesize may exceed width * 4 where FFmpeg aligns its rows.
      for (int y = 0; y < height; ++y)
        std::memcpy(&result.pixels[static_cast<size_t>(y) * width],
                    frame->data[0] + static_cast<ptrdiff_t>(y) * frame->linesize[0],
                    static_cast<size_t>(width) * 4);
    }
  }
  av_frame_free(&frame);
  av_packet_free(&av_packet);
  return result;
}

// Walks the slices from the packet's end by their footers: each must have a CRC remainder of 0,
// and together they must fill the packet exactly.
std::string check_slices(const std::vector<uint8_t>& packet, int slices) {
  // Running this CRC from 0 over data followed by its own CRC leaves 0, so the stored value need
  // not be read out and compared.
  const AVCRC* table = av_crc_get_table(AV_CRC_32_IEEE);
  size_t end = packet.size();
  for (int i = 0; i < slices; ++i) {
    if (end < 8) return "slice " + std::to_string(i) + " from the end: no room for its footer";
    // The footer is 8 bytes: a 24-bit size with its high byte first, the error status, then the
    // CRC. Size bytes 00 01 2C mean 300 bytes, so that slice takes 308 with its footer.
    const size_t size =
        (size_t{packet[end - 8]} << 16) | (size_t{packet[end - 7]} << 8) | packet[end - 6];
    // This must come before the subtraction below, which is unsigned and would wrap round to a
    // huge start.
    if (size + 8 > end) return "slice size past the packet's start";
    const size_t start = end - 8 - size;
    if (av_crc(table, 0, packet.data() + start, size + 8) != 0) return "slice CRC is not 0";
    if (packet[end - 5] != 0) return "slice error status set";
    end = start;
  }
  return end == 0 ? "" : "bytes before the first slice";
}

// An ASSERT in here leaves only this helper, so a caller's loop goes on to its next picture; that
// is why each message carries the name.
void expect_round_trip(const TestPicture& picture, int width, int height, const std::string& name,
                       int threads = 1) {
  host::Ffv1Encoder encoder(width, height, 1, 1);
  ASSERT_TRUE(encoder.valid()) << name;
  const std::vector<uint8_t> record = encoder.configuration_record();
  // The record ends in its own CRC, so its remainder is 0 just as a slice's is.
  EXPECT_EQ(av_crc(av_crc_get_table(AV_CRC_32_IEEE), 0, record.data(), record.size()), 0u) << name;
  std::vector<uint8_t> packet;
  ASSERT_TRUE(encoder.encode({picture.pixels.data(), picture.width, picture.height}, packet))
      << name;
  EXPECT_EQ(check_slices(packet, encoder.slice_columns() * encoder.slice_rows()), "") << name;
  decoder_errors = 0;
  // The counting callback is in place only during the decode and is taken out before the next
  // ASSERT, which could return and leave it installed for later tests.
  av_log_set_callback(count_errors);
  const Decoded decoded = decode(record, packet, width, height, threads);
  av_log_set_callback(av_log_default_callback);
  // This has to stop the helper: after an error decoded.pixels is empty and the comparison would
  // read past its end.
  ASSERT_EQ(decoded.error, "") << name;
  EXPECT_EQ(decoder_errors, 0) << name;
  const std::vector<uint32_t> expected = enlarged(picture, width, height);
  // wrong++ is reached only for a differing pixel, so first_wrong is set once, while the count is
  // still 0. At width 640 an index of 1283 is reported as x 3, y 2.
  size_t wrong = 0, first_wrong = 0;
  for (size_t i = 0; i < expected.size(); ++i)
    if (decoded.pixels[i] != expected[i] && wrong++ == 0) first_wrong = i;
  EXPECT_EQ(wrong, 0u) << name << ": first at x " << first_wrong % width << " y "
                       << first_wrong / width;
}

// A hash of position and seed rather than a random generator: a failing picture comes out the same
// on every run. The arithmetic is unsigned, so its overflow wraps by definition.
uint32_t noise(int x, int y, uint32_t seed) {
  uint32_t v = static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(y) * 19349663u ^ seed;
  v ^= v >> 13;
  v *= 0x5bd1e995u;
  return v ^ (v >> 15);
}

struct PictureCase {
  const char* name;
  int width, height;  // of the picture given
  int scale;          // the encoder's size, as a multiple of it
  std::function<uint32_t(int, int)> pixel;
};

TEST(Ffv1Encoder, DecodesToTheGivenPixels) {
  const std::vector<PictureCase> cases = {
      {"flat", 640, 400, 1, [](int, int) { return 0x204060u; }},
      {"black", 64, 48, 1, [](int, int) { return 0u; }},
      {"white", 64, 48, 1, [](int, int) { return 0xFFFFFFu; }},
      {"noise", 640, 400, 1, [](int x, int y) { return noise(x, y, 1); }},
      {"noise_enlarged", 160, 100, 3, [](int x, int y) { return noise(x, y, 2); }},
      {"vertical_stripes", 640, 400, 1, [](int x, int) { return x % 2 ? 0xFF00FFu : 0x00FF00u; }},
      {"wide_vertical_stripes", 640, 400, 1,
       [](int x, int) { return (x / 7) % 3 ? 0x123456u : 0xFEDCBAu; }},
      {"horizontal_stripes", 640, 400, 1, [](int, int y) { return y % 2 ? 0xFFFFFFu : 0u; }},
      {"single_pixels", 640, 400, 1,
       [](int x, int y) { return (x * 7 + y * 13) % 997 == 0 ? 0xFFAA55u : 0x000010u; }},
      {"extreme_colours", 97, 61, 1,
       [](int x, int y) {
         // Along a row or a column each step switches at least one channel between 0 and 255, the
         // widest jump a channel can make.
         const uint32_t corners[4] = {0xFF0000u, 0x0000FFu, 0x00FF00u, 0xFF00FFu};
         return corners[(x + y) % 4];
       }},
      {"ramps", 256, 256, 1,
       [](int x, int y) { return static_cast<uint32_t>(x | (y << 8) | (((x + y) & 0xFF) << 16)); }},
      {"odd_size", 641, 403, 1,
       [](int x, int y) { return (x / 5 + y / 3) % 4 ? 0x336699u : noise(x, y, 3); }},
      {"prime_size_enlarged", 211, 127, 2,
       [](int x, int y) { return (x / 9 + y / 4) % 3 ? 0xA0A0A0u : noise(x, y, 4); }},
      {"one_pixel", 1, 1, 1, [](int, int) { return 0xABCDEFu; }},
      {"three_by_two", 3, 2, 1, [](int x, int y) { return noise(x, y, 5); }},
      {"one_row", 700, 1, 1, [](int x, int) { return x < 350 ? 0u : noise(x, 0, 6); }},
      {"one_column", 1, 700, 1, [](int, int y) { return y % 50 ? 0x808080u : noise(0, y, 7); }},
      {"two_by_nine", 2, 9, 1, [](int x, int y) { return noise(x, y, 8); }},
      // Long flat lines: runs across whole slices and lines, the run index at its largest.
      {"long_runs", 5120, 40, 1,
       [](int x, int y) { return y % 13 == 0 && x == 4000 ? 0xFFFFFFu : 0x102030u; }},
  };
  for (const PictureCase& c : cases) {
    const TestPicture picture = make_picture(c.width, c.height, c.pixel);
    expect_round_trip(picture, c.width * c.scale, c.height * c.scale, c.name);
  }
}

TEST(Ffv1Encoder, DecodesWithTheDecodersSliceThreads) {
  // Blocks of 16x8 pixels, one in five along each row noise and the others black: x = 16 gives 1
  // and is black, x = 80 gives 5 and is noise.
  const TestPicture picture = make_picture(
      640, 400, [](int x, int y) { return (x / 16 + y / 8) % 5 ? 0u : noise(x, y, 9); });
  expect_round_trip(picture, 1280, 800, "sliced", 8);
}

// The show's own refreshes, VGA and EGA, as the recorder enlarges them.
std::vector<TestPicture> show_pictures(platform::AdapterKind adapter) {
  auto source = std::make_shared<platform::MemoryDataSource>();
  for (BuiltinFile& file : builtin_show_files()) source->add(file.name, std::move(file.bytes));
  std::vector<TestPicture> pictures;
  test_support::ShowSetup setup;
  setup.adapter = adapter;
  setup.data = source;
  setup.esc_at = 700;
  setup.record_port_writes = false;
  // The callback holds references to locals of this function, so run_show must finish calling it
  // before the return below.
  setup.on_frame = [&](platform::Machine& machine, const Program&, uint32_t frame) {
    // The four refreshes kept here are the four pictures the calling test asserts; change both
    // together.
    if (frame != 3 && frame != 150 && frame != 420 && frame != 690) return;
    platform::Picture picture;
    platform::scan_out(machine.video(), machine.refresh_number(), picture);
    pictures.push_back({picture.width, picture.height, picture.pixels});
  };
  test_support::run_show(setup);
  return pictures;
}

TEST(Ffv1Encoder, DecodesTheShowsPicturesAtEveryScale) {
  for (const auto adapter : {platform::AdapterKind::vga, platform::AdapterKind::ega}) {
    const std::vector<TestPicture> pictures = show_pictures(adapter);
    ASSERT_EQ(pictures.size(), 4u);
    // Past the start the show has drawn: the pictures are not flat.
    for (size_t i = 1; i < pictures.size(); ++i)
      EXPECT_NE(
          std::count(pictures[i].pixels.begin(), pictures[i].pixels.end(), pictures[i].pixels[0]),
          static_cast<std::ptrdiff_t>(pictures[i].pixels.size()));
    for (size_t i = 0; i < pictures.size(); ++i)
      for (int scale = 1; scale <= 3; ++scale) {
        const TestPicture& p = pictures[i];
        expect_round_trip(p, p.width * scale, p.height * scale,
                          std::string(adapter == platform::AdapterKind::vga ? "vga" : "ega") +
                              " picture " + std::to_string(i) + " scale " + std::to_string(scale));
      }
  }
}

TEST(Ffv1Encoder, OneEncoderCodesPictureAfterPictureAlike) {
  // Its states start again with every frame: the second packet of a picture is the first again.
  const TestPicture a =
      make_picture(320, 200, [](int x, int y) { return noise(x / 4, y / 4, 10); });
  const TestPicture b = make_picture(100, 50, [](int x, int y) { return noise(x, y, 11); });
  // The encoder's size stays 640x400 while the sources change: the first is doubled, the second
  // grows 6.4 times across and 8 times down, so uneven enlargement is covered too.
  host::Ffv1Encoder encoder(640, 400, 0, 0);
  std::vector<uint8_t> first, between, again;
  ASSERT_TRUE(encoder.encode({a.pixels.data(), a.width, a.height}, first));
  ASSERT_TRUE(encoder.encode({b.pixels.data(), b.width, b.height}, between));
  ASSERT_TRUE(encoder.encode({a.pixels.data(), a.width, a.height}, again));
  EXPECT_EQ(first, again);
  // Guards the check above, which an encoder that ignored its source would also pass.
  EXPECT_NE(first, between);
}

TEST(Ffv1Encoder, RefusesSizesAndSourcesItCannotCode) {
  const uint32_t pixel = 0;
  // Filled beforehand so that an empty packet proves that a refused encode clears it and leaves no
  // stale bytes.
  std::vector<uint8_t> packet(10, 1);
  for (const auto& [width, height] :
       std::vector<std::pair<int, int>>{{0, 400}, {640, 0}, {-1, 5}, {5, -1}, {1 << 16, 2}}) {
    host::Ffv1Encoder encoder(width, height, 1, 1);
    EXPECT_FALSE(encoder.valid()) << width << "x" << height;
    EXPECT_FALSE(encoder.encode({&pixel, 1, 1}, packet));
    EXPECT_TRUE(packet.empty());
  }
  host::Ffv1Encoder encoder(8, 8, 1, 1);
  packet.assign(10, 1);
  EXPECT_FALSE(encoder.encode({nullptr, 1, 1}, packet));
  EXPECT_FALSE(encoder.encode({&pixel, 0, 1}, packet));
  EXPECT_FALSE(encoder.encode({&pixel, 1, -3}, packet));
  EXPECT_TRUE(packet.empty());
  // The same encoder must still work after three refusals; one source pixel is enough to fill its
  // 8x8 picture.
  EXPECT_TRUE(encoder.encode({&pixel, 1, 1}, packet));
  EXPECT_FALSE(packet.empty());
}

TEST(Ffv1Encoder, SlicesStayWithinTheirSizeFieldAtTheLargestPictures) {
  // Random noise at the recorder's largest size: no slice may outgrow its 24-bit size.
  const TestPicture picture =
      make_picture(5760, 3200, [](int x, int y) { return noise(x, y, 12); });
  // The picture is 55,296,000 bytes at three per pixel and noise hardly shrinks, while a 24-bit
  // size ends at 16,777,215, so fewer than four slices could not hold it. A size cut short would
  // send check_slices to the wrong start, where the CRC fails.
  host::Ffv1Encoder encoder(5760, 3200, 1, 1);
  std::vector<uint8_t> packet;
  ASSERT_TRUE(encoder.encode({picture.pixels.data(), picture.width, picture.height}, packet));
  EXPECT_EQ(check_slices(packet, encoder.slice_columns() * encoder.slice_rows()), "");
}

}  // namespace
}  // namespace retrace
