// Reading PNG files of every colour layout, and refusing a picture too large to hold from its
// header alone.
#include "files/png_io.h"

#include <gtest/gtest.h>
#include <png.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>

#include "support/program_run.h"
#include "support/temp_folder.h"

namespace retrace::files {
namespace {

constexpr int test_width = 5;
constexpr int test_height = 3;

// The colour of pixel i of the test pictures, as its three 8-bit components.
std::array<uint8_t, 3> colour_of(int i) {
  return {static_cast<uint8_t>(40 * i + 3), static_cast<uint8_t>(255 - 17 * i),
          static_cast<uint8_t>(i * i * 11)};
}

struct Layout {
  const char* name;
  int colour_type;
  int bit_depth;
  bool interlaced;
};

// Writes a test_width x test_height picture in `layout` with libpng itself and returns the
// pixels read_png must give for it.
std::vector<uint32_t> write_layout(const std::string& path, const Layout& layout) {
  FILE* file = std::fopen(path.c_str(), "wb");
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, file);
  png_set_IHDR(png, info, test_width, test_height, layout.bit_depth, layout.colour_type,
               layout.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  const int count = test_width * test_height;
  std::vector<png_color> palette;
  std::vector<png_byte> opacity;
  if (layout.colour_type == PNG_COLOR_TYPE_PALETTE) {
    for (int i = 0; i < count; ++i) {
      const auto c = colour_of(i);
      palette.push_back({c[0], c[1], c[2]});
      opacity.push_back(static_cast<png_byte>(i * 16));
    }
    png_set_PLTE(png, info, palette.data(), count);
    png_set_tRNS(png, info, opacity.data(), count, nullptr);
  }
  png_write_info(png, info);
  const bool grey = !(layout.colour_type & PNG_COLOR_MASK_COLOR);
  const bool alpha = layout.colour_type & PNG_COLOR_MASK_ALPHA;
  const int bytes = layout.bit_depth / 8;
  std::vector<uint32_t> expected;
  std::vector<std::vector<png_byte>> rows(test_height);
  for (int y = 0; y < test_height; ++y) {
    int bits = 0;  // for depths below 8: bits filled in the row so far
    for (int x = 0; x < test_width; ++x) {
      const int i = y * test_width + x;
      const auto c = colour_of(i);
      auto put = [&](uint8_t value) {
        if (layout.bit_depth < 8) {
          if (bits % 8 == 0) rows[y].push_back(0);
          rows[y].back() |= static_cast<png_byte>(value << (8 - layout.bit_depth - bits % 8));
          bits += layout.bit_depth;
          return;
        }
        for (int b = 0; b < bytes; ++b) rows[y].push_back(value);  // 16 bits: vv, strips to v
      };
      if (layout.colour_type == PNG_COLOR_TYPE_PALETTE) {
        put(static_cast<uint8_t>(i));
        expected.push_back(uint32_t{c[0]} << 16 | uint32_t{c[1]} << 8 | c[2]);
      } else if (grey) {
        const int levels = (1 << std::min(layout.bit_depth, 8)) - 1;
        const uint8_t level = static_cast<uint8_t>(c[0] * levels / 255);
        put(level);
        const uint8_t shown = static_cast<uint8_t>(level * 255 / levels);
        expected.push_back(uint32_t{shown} * 0x010101);
      } else {
        for (uint8_t v : c) put(v);
        expected.push_back(uint32_t{c[0]} << 16 | uint32_t{c[1]} << 8 | c[2]);
      }
      if (alpha) put(static_cast<uint8_t>(i * 9));
    }
  }
  std::vector<png_bytep> pointers;
  for (auto& row : rows) pointers.push_back(row.data());
  png_write_image(png, pointers.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  std::fclose(file);
  return expected;
}

TEST(PngRead, EveryColourLayoutGivesItsRgbPixels) {
  const Layout layouts[] = {
      {"RGB 8", PNG_COLOR_TYPE_RGB, 8, false},
      {"RGB 8 interlaced", PNG_COLOR_TYPE_RGB, 8, true},
      {"RGB 16", PNG_COLOR_TYPE_RGB, 16, false},
      {"RGBA 8", PNG_COLOR_TYPE_RGB_ALPHA, 8, false},
      {"RGBA 16 interlaced", PNG_COLOR_TYPE_RGB_ALPHA, 16, true},
      {"grey 1", PNG_COLOR_TYPE_GRAY, 1, false},
      {"grey 4", PNG_COLOR_TYPE_GRAY, 4, true},
      {"grey 8", PNG_COLOR_TYPE_GRAY, 8, false},
      {"grey and alpha 8", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false},
      {"palette 8 with transparency", PNG_COLOR_TYPE_PALETTE, 8, false},
      {"palette 4 interlaced", PNG_COLOR_TYPE_PALETTE, 4, true},
  };
  test_support::TempFolder folder;
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.name);
    const std::string path = folder / "in.png";
    const std::vector<uint32_t> expected = write_layout(path, layout);
    platform::Picture image;
    std::string error;
    ASSERT_TRUE(read_png(path, image, error)) << error;
    EXPECT_EQ(image.width, test_width);
    EXPECT_EQ(image.height, test_height);
    EXPECT_EQ(image.pixels, expected);
  }
}

uint32_t crc_of(const std::string& bytes) {
  uint32_t crc = 0xFFFFFFFF;
  for (unsigned char byte : bytes) {
    crc ^= byte;
    for (int k = 0; k < 8; ++k) crc = crc >> 1 ^ (0xEDB88320 & (0 - (crc & 1)));
  }
  return ~crc;
}

std::string big_endian(uint32_t value) {
  return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
          static_cast<char>(value >> 8), static_cast<char>(value)};
}

std::string chunk(const std::string& type, const std::string& data) {
  return big_endian(static_cast<uint32_t>(data.size())) + type + data +
         big_endian(crc_of(type + data));
}

// A small PNG file whose header announces an RGB picture of width x height; its image data is
// one stored block of zero rows, far too few for the size announced.
std::string announcing_png(uint32_t width, uint32_t height) {
  const std::string header = big_endian(width) + big_endian(height) + std::string{8, 2, 0, 0, 0};
  const std::string zeros(64, '\0');
  std::string stream = {0x78, 0x01, 0x01, 64, 0, static_cast<char>(~64), static_cast<char>(0xFF)};
  stream += zeros + big_endian(64);  // the Adler-32 of 64 zero bytes
  return "\x89PNG\r\n\x1a\n" + chunk("IHDR", header) + chunk("IDAT", stream) + chunk("IEND", "");
}

TEST(PngRead, PictureTooLargeIsRefusedFromItsHeader) {
  test_support::TempFolder folder;
  struct Case {
    uint32_t width, height;
    const char* says;
  };
  const Case cases[] = {
      {16384, 16384, "is 16384x16384 pixels, more than the 33554432 pixels a picture may have"},
      {8192, 4097, "is 8192x4097 pixels, more than the 33554432"},
      {16385, 1, "is 16385x1 pixels, more than the 16384 pixels a side a picture may have"},
      {1, 1000000, "is 1x1000000 pixels, more than the 16384 pixels a side"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    const std::string path = folder / "huge.png";
    std::ofstream(path, std::ios::binary) << announcing_png(c.width, c.height);
    platform::Picture image;
    std::string error;
    EXPECT_FALSE(read_png(path, image, error));
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
    EXPECT_TRUE(image.pixels.empty());
  }
  // At the limit the header is accepted and the short image data is what fails.
  const std::string path = folder / "large.png";
  std::ofstream(path, std::ios::binary) << announcing_png(8192, 4096);
  platform::Picture image;
  std::string error;
  EXPECT_FALSE(read_png(path, image, error));
  EXPECT_EQ(error.find("more than the"), std::string::npos) << error;
  EXPECT_TRUE(image.pixels.empty());
}

// Reads `path` in a child process and returns the child's peak resident memory in bytes, or 0
// when the child did not end normally with the read failed.
size_t peak_memory_of_failed_read(const std::string& path, std::string& error) {
  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) return 0;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_ends[0]);
    platform::Picture image;
    std::string message;
    const bool read = read_png(path, image, message);
    [[maybe_unused]] const ssize_t written = ::write(pipe_ends[1], message.data(), message.size());
    ::_exit(read ? 1 : 0);
  }
  ::close(pipe_ends[1]);
  char buffer[256];
  for (ssize_t got; (got = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;)
    error.append(buffer, static_cast<size_t>(got));
  ::close(pipe_ends[0]);
  int status = 0;
  struct rusage usage {};
  if (::wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status))
    return 0;
  return static_cast<size_t>(usage.ru_maxrss) * 1024;
}

// Sizes a file only claims cost no memory: neither a picture's size nor a side chunk's length is
// allocated before the file shows it holds that much.
TEST(PngRead, SizesAFileClaimsAreNotAllocated) {
  test_support::TempFolder folder;
  const std::string small_header = announcing_png(2, 2).substr(0, 33);  // signature and IHDR
  struct Case {
    const char* name;
    std::string bytes;
    const char* says;
  };
  const Case cases[] = {
      {"a 16384x16384 header", announcing_png(16384, 16384), "16384x16384 pixels, more than"},
      {"a text chunk of 1.7 GB in 107 bytes",
       small_header + big_endian(1767135348) + "iTXt" + std::string(50, 'x'), "Read Error"},
      {"a colour profile of 1 GB",
       small_header + big_endian(1u << 30) + "iCCP" + std::string(50, 'x'), "Read Error"},
  };
  // Against a small file that fails alike: a sanitizer build's child starts far above zero.
  const std::string control = folder / "small.png";
  std::ofstream(control, std::ios::binary) << "not a picture";
  std::string control_error;
  const size_t baseline = peak_memory_of_failed_read(control, control_error);
  ASSERT_GT(baseline, 0u) << control_error;
  const size_t loose_bound = baseline + (size_t{128} << 20);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder / "claims.png";
    std::ofstream(path, std::ios::binary) << c.bytes;
    std::string error;
    const size_t peak = peak_memory_of_failed_read(path, error);
    EXPECT_GT(peak, 0u) << "the read did not fail cleanly";
    EXPECT_LT(peak, loose_bound);
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
  }
}

TEST(PngRead, KitCommandsRefuseAHugePictureWithOneLine) {
  test_support::TempFolder folder;
  std::ofstream(folder / "huge.png", std::ios::binary) << announcing_png(16384, 16384);
  for (const std::string arguments :
       {"font from-sheet huge.png font.fnt", "picture encode huge.png bild.pcm --fit"}) {
    SCOPED_TRACE(arguments);
    const test_support::CommandRun run =
        test_support::run_command(RETRACE_KIT_PATH, arguments, folder.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("huge.png is 16384x16384 pixels, more than the"), std::string::npos)
        << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"huge.png"});
  }
}

}  // namespace
}  // namespace retrace::files
