// The H.264 recording's own colour conversion gives the encoder the very bytes the scaling library
// gave it, as the recorder used it (the picture enlarged into bands of 16 rows, then point
// sampling from BGR0 to YUV420P): for every colour, for every sum of a pair of colours, and for
// the built-in show's refreshes and other pictures at the sizes a recording has, enlarged by
// whole and by uneven steps.
#include "host/record/yuv_conversion.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/common/builtin_show.h"
#include "host/session/run_program.h"
#include "host/session/typed_keys.h"
#include "platform/machine.h"
#include "platform/video/scan_out.h"

namespace retrace::host {
namespace {

struct Planes {
  int width = 0, height = 0;
  std::vector<uint8_t> bytes[3];

  YuvPlanes view() {
    YuvPlanes planes;
    for (int i = 0; i < 3; ++i) {
      bytes[i].assign(static_cast<size_t>(i ? width / 2 : width) * (i ? height / 2 : height), 0xEE);
      planes.data[i] = bytes[i].data();
      planes.stride[i] = i ? width / 2 : width;
    }
    return planes;
  }
};

// What the recorder made before: nearest-neighbour enlargement, and the library's conversion a
// band of 16 rows at a time.
Planes library_conversion(const platform::Picture& picture, int width, int height) {
  SwsContext* convert = sws_getContext(width, height, AV_PIX_FMT_BGR0, width, height,
                                       AV_PIX_FMT_YUV420P, SWS_POINT, nullptr, nullptr, nullptr);
  EXPECT_NE(convert, nullptr);
  Planes planes;
  planes.width = width;
  planes.height = height;
  const YuvPlanes out = planes.view();
  constexpr int band_rows = 16;
  std::vector<uint32_t> band(static_cast<size_t>(width) * band_rows);
  for (int first = 0; first < height; first += band_rows) {
    const int rows = std::min(band_rows, height - first);
    for (int y = 0; y < rows; ++y) {
      const int64_t source_y = static_cast<int64_t>(first + y) * picture.height / height;
      for (int x = 0; x < width; ++x)
        band[static_cast<size_t>(y) * width + x] =
            picture
                .pixels[source_y * picture.width + static_cast<int64_t>(x) * picture.width / width];
    }
    const uint8_t* source[1] = {reinterpret_cast<const uint8_t*>(band.data())};
    const int source_stride[1] = {width * 4};
    sws_scale(convert, source, source_stride, first, rows, out.data, out.stride);
  }
  sws_freeContext(convert);
  return planes;
}

Planes own_conversion(const platform::Picture& picture, int width, int height,
                      YuvScratch& scratch) {
  Planes planes;
  planes.width = width;
  planes.height = height;
  convert_to_yuv420(picture, width, height, planes.view(), scratch);
  return planes;
}

// The first difference of two conversions, or "" when there is none.
std::string first_difference(const Planes& expected, const Planes& got) {
  static const char* names[3] = {"Y", "U", "V"};
  for (int i = 0; i < 3; ++i) {
    const int plane_width = i ? expected.width / 2 : expected.width;
    const auto mismatch = std::mismatch(expected.bytes[i].begin(), expected.bytes[i].end(),
                                        got.bytes[i].begin(), got.bytes[i].end());
    if (mismatch.first != expected.bytes[i].end()) {
      const auto at = mismatch.first - expected.bytes[i].begin();
      return std::string(names[i]) + " at (" + std::to_string(at % plane_width) + ", " +
             std::to_string(at / plane_width) + "): " + std::to_string(*mismatch.first) +
             " expected, " + std::to_string(*mismatch.second) + " made";
    }
  }
  return "";
}

platform::Picture picture_of(int width, int height, const std::function<uint32_t(int, int)>& at) {
  platform::Picture picture;
  picture.resize(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      picture.pixels[static_cast<size_t>(y) * width + x] = at(x, y) & 0xFFFFFF;
  return picture;
}

uint32_t scrambled(uint32_t n) {
  n ^= n >> 16;
  n *= 0x7FEB352Du;
  n ^= n >> 15;
  n *= 0x846CA68Bu;
  return n ^ (n >> 16);
}

TEST(VideoConversion, EveryColourHasTheLibrarysLuma) {
  // 4096 x 4096 pixels: each of the 2^24 colours once, pixel n being colour n.
  const platform::Picture all = picture_of(4096, 4096, [](int x, int y) { return y * 4096 + x; });
  YuvScratch scratch;
  EXPECT_EQ(first_difference(library_conversion(all, 4096, 4096),
                             own_conversion(all, 4096, 4096, scratch)),
            "");
}

TEST(VideoConversion, EveryPairSumHasTheLibrarysChroma) {
  // Chroma follows from the sums of a pair's red, green and blue, 0 to 510 each: for each red
  // sum a picture holds every green (row pair) and blue (pair in the row) sum, both rows of a
  // pair alike.
  constexpr int sums = 511;
  const auto split = [](int sum, int which) {
    return which == 0 ? std::min(sum, 255) : sum - std::min(sum, 255);
  };
  YuvScratch scratch;
  int differing = 0;
  for (int red = 0; red < sums && differing < 3; ++red) {
    const platform::Picture pairs = picture_of(2 * sums, 2 * sums, [&](int x, int y) {
      const int green = y / 2, blue = x / 2, which = x % 2;
      return static_cast<uint32_t>(split(red, which) << 16 | split(green, which) << 8 |
                                   split(blue, which));
    });
    const std::string difference =
        first_difference(library_conversion(pairs, 2 * sums, 2 * sums),
                         own_conversion(pairs, 2 * sums, 2 * sums, scratch));
    if (!difference.empty()) {
      ADD_FAILURE() << "red sum " << red << ": " << difference;
      ++differing;
    }
  }
}

// Refreshes of the built-in show, scanned out now and then from the start (the prompt in text
// mode) into its effects.
std::vector<platform::Picture> show_refreshes(platform::AdapterKind kind, const char* typed) {
  class Collector : public platform::MachineObserver {
   public:
    void retrace_began(platform::Machine& machine) override {
      if (++refreshes_ % 61 == 1) {
        platform::scan_out(machine.video(), machine.refresh_number(), pictures.emplace_back());
      }
      if (refreshes_ >= 1600) throw platform::MachineStop{ExitStatus::done, ""};
    }
    void keystroke_awaited(platform::Machine&) override {
      throw platform::MachineStop{ExitStatus::usage, "no key left"};
    }
    std::vector<platform::Picture> pictures;

   private:
    uint64_t refreshes_ = 0;
  };
  auto data = std::make_shared<platform::MemoryDataSource>();
  for (BuiltinFile& file : builtin_show_files()) data->add(file.name, std::move(file.bytes));
  platform::Machine machine({kind, data});
  std::string error;
  TypedKeyFeeder keys(*parse_typed_keys(typed, error));
  keys.preload(machine);
  auto program = std::make_unique<Program>(machine);
  Collector collector;
  machine.set_observer(&collector);
  run_program(machine, *program);
  machine.set_observer(nullptr);
  return std::move(collector.pictures);
}

TEST(VideoConversion, TheShowsRefreshesAtEveryRecordingScaleAsTheLibraryConvertsThem) {
  struct ShowCase {
    const char* name;
    platform::AdapterKind kind;
    int stream_height;  // the recording's picture before its scale
  };
  for (const ShowCase& c : {ShowCase{"vga", platform::AdapterKind::vga, 400},
                            ShowCase{"ega", platform::AdapterKind::ega, 350}}) {
    const std::vector<platform::Picture> refreshes = show_refreshes(c.kind, "n");
    ASSERT_GE(refreshes.size(), 20u) << c.name;
    YuvScratch scratch;  // one for all, as a worker keeps it
    for (const int scale : {1, 2, 3}) {
      for (size_t i = 0; i < refreshes.size(); ++i) {
        const int width = 640 * scale, height = c.stream_height * scale;
        EXPECT_EQ(first_difference(library_conversion(refreshes[i], width, height),
                                   own_conversion(refreshes[i], width, height, scratch)),
                  "")
            << c.name << " refresh " << i << " (" << refreshes[i].width << "x"
            << refreshes[i].height << ") at scale " << scale;
      }
    }
  }
}

TEST(VideoConversion, OtherPicturesAndSizesAsTheLibraryConvertsThem) {
  struct SizeCase {
    const char* name;
    int source_width, source_height;  // of random colours
    int width, height;
  };
  const SizeCase cases[] = {
      {"stream size", 640, 400, 640, 400},
      {"text mode's 720 columns", 720, 400, 640, 400},
      {"EGA lines in a VGA stream", 640, 350, 640, 400},
      {"uneven steps both ways", 321, 203, 640, 400},
      {"a little smaller", 639, 401, 1280, 800},
      {"larger source than stream", 1000, 700, 640, 400},
      {"scale 3", 640, 400, 1920, 1200},
      {"scale 8 of EGA", 640, 350, 5120, 2800},
      {"one pixel", 1, 1, 2, 2},
      {"smallest picture", 2, 2, 2, 2},
      {"rows not a whole vector", 7, 3, 18, 10},
      {"width past the vector steps", 323, 201, 646, 402},
      {"band and a part", 30, 17, 30, 34},
  };
  YuvScratch scratch;
  for (const SizeCase& c : cases) {
    const platform::Picture picture =
        picture_of(c.source_width, c.source_height, [&](int x, int y) {
          return scrambled(static_cast<uint32_t>(y * c.source_width + x) ^ 0x5EED);
        });
    EXPECT_EQ(first_difference(library_conversion(picture, c.width, c.height),
                               own_conversion(picture, c.width, c.height, scratch)),
              "")
        << c.name;
  }
}

}  // namespace
}  // namespace retrace::host
