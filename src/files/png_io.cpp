#include "files/png_io.h"

#include <png.h>

#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "files/output_file.h"

namespace retrace::files {
namespace {

struct FileCloser {
  void operator()(FILE* f) const {
    if (f) std::fclose(f);
  }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

void on_png_error(png_structp png, png_const_charp message) {
  auto* error = static_cast<std::string*>(png_get_error_ptr(png));
  if (error) *error = message;
  png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

// Side chunks whose length only the file bounds, as libpng lists them: four letters and a zero.
constexpr png_byte unused_chunks[] = "iCCP\0iTXt\0tEXt\0zTXt\0sPLT\0eXIf\0pCAL\0sCAL";

}  // namespace

bool read_png(const std::string& path, platform::Picture& image, std::string& error) {
  FilePtr file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  unsigned char signature[8] = {};
  if (std::fread(signature, 1, 8, file.get()) != 8 || png_sig_cmp(signature, 0, 8) != 0) {
    error = path + " is not a PNG file";
    return false;
  }
  std::string png_error;
  png_structp png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, &png_error, on_png_error, on_png_warning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_read_struct(&png, &info, nullptr);
    error = "out of memory reading " + path;
    return false;
  }
  std::vector<png_bytep> rows;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    image = {};
    error = path + ": " + (png_error.empty() ? "damaged PNG data" : png_error);
    return false;
  }
  png_init_io(png, file.get());
  png_set_sig_bytes(png, 8);
  // libpng is told of no limit of its own, so that the message below is the one given.
  png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
  // Text, colour profiles and the like are read whole before use, at whatever length the file
  // gives (one of 1.7 GB in a file of 107 bytes was allocated before the read failed). Nothing
  // here uses them: they are skipped unread.
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, unused_chunks,
                              static_cast<int>(sizeof unused_chunks / 5));
  png_read_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  // The header gives the size: refuse a picture too big to hold before decoding any of it.
  const bool too_wide = width > largest_png_side || height > largest_png_side;
  if (too_wide || uint64_t{width} * height > largest_png_pixels) {
    png_destroy_read_struct(&png, &info, nullptr);
    error = path + " is " + std::to_string(width) + "x" + std::to_string(height) +
            " pixels, more than the " +
            (too_wide ? std::to_string(largest_png_side) + " pixels a side"
                      : std::to_string(largest_png_pixels) + " pixels") +
            " a picture may have";
    return false;
  }
  // Rows decode straight into the image as blue, green, red and a zero byte, which on a
  // little-endian machine is the pixel 0x00RRGGBB itself: no second copy of a large picture.
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_strip_alpha(png);
  png_set_gray_to_rgb(png);
  png_set_packing(png);
  png_set_bgr(png);
  png_set_filler(png, 0, PNG_FILLER_AFTER);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != size_t{width} * 4) {
    png_destroy_read_struct(&png, &info, nullptr);
    error = path + ": unsupported PNG layout";
    return false;
  }
  image.width = 0;
  image.height = 0;
  image.pixels.assign(size_t{width} * height, 0);
  rows.resize(height);
  for (png_uint_32 y = 0; y < height; ++y)
    rows[y] = reinterpret_cast<png_bytep>(image.pixels.data() + size_t{y} * width);
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  if constexpr (std::endian::native == std::endian::big) {
    for (uint32_t& pixel : image.pixels)
      pixel = pixel >> 24 | (pixel >> 8 & 0xFF00) | (pixel << 8 & 0xFF0000);
  }
  image.width = static_cast<int>(width);
  image.height = static_cast<int>(height);
  return true;
}

bool write_png(const std::string& path, const platform::Picture& image, std::string& error) {
  if (image.width <= 0 || image.height <= 0 ||
      image.pixels.size() != static_cast<size_t>(image.width) * image.height) {
    error = "cannot write an empty picture to " + path;
    return false;
  }
  OutputFile output(path);
  if (!output.open(error)) return false;

  std::string png_error;
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, &png_error, on_png_error, on_png_warning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_write_struct(&png, &info);
    error = "out of memory writing " + path;
    return false;
  }
  std::vector<uint8_t> row(static_cast<size_t>(image.width) * 3);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    error = "cannot write " + path + ": " + png_error;
    return false;
  }
  png_init_io(png, output.stream());
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
               static_cast<png_uint_32>(image.height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const uint32_t p = image.pixels[static_cast<size_t>(y) * image.width + x];
      row[3 * x] = static_cast<uint8_t>(p >> 16);
      row[3 * x + 1] = static_cast<uint8_t>(p >> 8);
      row[3 * x + 2] = static_cast<uint8_t>(p);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return output.commit(error);
}

}  // namespace retrace::files
