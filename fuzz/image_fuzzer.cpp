// PNG input on hostile data: read as any PNG, then taken as a font sheet and as a picture to fit.
//
// A mutated PNG almost always fails its chunk checksums or its compressed data long before the
// reader's own code runs, so this target mutates PNG-wise: the header's fields alone, the image
// data as raw scanlines (inflated, mutated, deflated again into one IDAT chunk), or the bytes as
// they are; every chunk's CRC is then made right.
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "files/output_file.h"
#include "files/png_io.h"
#include "kit/big_font_sheet.h"
#include "kit/picture_codec.h"
#include "kit/picture_fit.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t max_size);

namespace {

constexpr uint8_t png_signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr size_t largest_inflated = size_t{1} << 20;  // scanlines mutated at most

uint32_t big_endian(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}
void put_big_endian(uint8_t* p, uint32_t value) {
  p[0] = static_cast<uint8_t>(value >> 24);
  p[1] = static_cast<uint8_t>(value >> 16);
  p[2] = static_cast<uint8_t>(value >> 8);
  p[3] = static_cast<uint8_t>(value);
}

struct Chunk {
  std::string type;
  std::vector<uint8_t> data;
};

// The chunks after the signature, as far as they are whole.
std::vector<Chunk> chunks_of(const uint8_t* data, size_t size) {
  std::vector<Chunk> chunks;
  for (size_t at = 8; at + 12 <= size;) {
    const uint32_t length = big_endian(data + at);
    if (length > size - at - 12) break;
    chunks.push_back({std::string(reinterpret_cast<const char*>(data + at + 4), 4),
                      std::vector<uint8_t>(data + at + 8, data + at + 8 + length)});
    at += 12 + length;
  }
  return chunks;
}

// Writes the signature and `chunks` with their CRCs; 0 when they do not fit in max_size.
size_t write_chunks(const std::vector<Chunk>& chunks, uint8_t* out, size_t max_size) {
  size_t needed = 8;
  for (const Chunk& chunk : chunks) needed += 12 + chunk.data.size();
  if (needed > max_size) return 0;
  std::memcpy(out, png_signature, 8);
  size_t at = 8;
  for (const Chunk& chunk : chunks) {
    put_big_endian(out + at, static_cast<uint32_t>(chunk.data.size()));
    std::memcpy(out + at + 4, chunk.type.data(), 4);
    if (!chunk.data.empty()) std::memcpy(out + at + 8, chunk.data.data(), chunk.data.size());
    const uint32_t crc =
        static_cast<uint32_t>(crc32(0, out + at + 4, static_cast<uInt>(4 + chunk.data.size())));
    put_big_endian(out + at + 8 + chunk.data.size(), crc);
    at += 12 + chunk.data.size();
  }
  return at;
}

// Makes every whole chunk's CRC right, in place.
void fix_crcs(uint8_t* data, size_t size) {
  for (size_t at = 8; at + 12 <= size;) {
    const uint32_t length = big_endian(data + at);
    if (length > size - at - 12) break;
    put_big_endian(data + at + 8 + length,
                   static_cast<uint32_t>(crc32(0, data + at + 4, 4 + length)));
    at += 12 + length;
  }
}

bool inflate_all(const std::vector<uint8_t>& in, std::vector<uint8_t>& out) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  out.resize(largest_inflated);
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int result = inflate(&z, Z_FINISH);
  out.resize(z.total_out);
  inflateEnd(&z);
  return result == Z_STREAM_END || result == Z_BUF_ERROR || result == Z_OK;
}

std::vector<uint8_t> deflate_all(const std::vector<uint8_t>& in) {
  uLongf length = compressBound(static_cast<uLong>(in.size()));
  std::vector<uint8_t> out(length);
  if (compress2(out.data(), &length, in.data(), static_cast<uLong>(in.size()), 1) != Z_OK)
    return {};
  out.resize(length);
  return out;
}

// The image data as scanlines, mutated, and put back as one IDAT chunk where the first was.
size_t mutate_scanlines(uint8_t* data, size_t size, size_t max_size) {
  std::vector<Chunk> chunks = chunks_of(data, size);
  std::vector<uint8_t> compressed;
  size_t first_idat = chunks.size();
  for (size_t i = 0; i < chunks.size(); ++i) {
    if (chunks[i].type != "IDAT") continue;
    if (first_idat == chunks.size()) first_idat = i;
    compressed.insert(compressed.end(), chunks[i].data.begin(), chunks[i].data.end());
  }
  std::vector<uint8_t> raw;
  if (first_idat == chunks.size() || !inflate_all(compressed, raw)) return 0;
  const size_t length = raw.size();
  const size_t room = std::min(largest_inflated, length * 2 + 64);
  raw.resize(std::max(room, length));
  raw.resize(LLVMFuzzerMutate(raw.data(), length, raw.size()));
  std::vector<Chunk> rebuilt;
  for (size_t i = 0; i < chunks.size(); ++i) {
    if (i == first_idat) rebuilt.push_back({"IDAT", deflate_all(raw)});
    if (chunks[i].type != "IDAT") rebuilt.push_back(std::move(chunks[i]));
  }
  return write_chunks(rebuilt, data, max_size);
}

// The header's 13 bytes mutated (size, depth, colour type, interlacing), all else kept.
size_t mutate_header(uint8_t* data, size_t size, size_t max_size) {
  std::vector<Chunk> chunks = chunks_of(data, size);
  if (chunks.empty() || chunks[0].type != "IHDR" || chunks[0].data.size() != 13) return 0;
  LLVMFuzzerMutate(chunks[0].data.data(), 13, 13);
  return write_chunks(chunks, data, max_size);
}

}  // namespace

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t max_size,
                                          unsigned int seed) {
  std::minstd_rand random(seed);
  const unsigned choice = random() % 8;
  size_t made = 0;
  if (choice < 3) made = mutate_scanlines(data, size, max_size);
  if (choice == 3) made = mutate_header(data, size, max_size);
  if (made > 0) return made;
  made = LLVMFuzzerMutate(data, size, max_size);
  if (made >= 8 && random() % 16 != 0) std::memcpy(data, png_signature, 8);
  fix_crcs(data, made);
  return made;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace retrace;
  using namespace retrace::kit;
  static const std::string path = "/tmp/retrace-png-fuzz-" + std::to_string(::getpid()) + ".png";
  std::string error;
  if (!files::write_whole_file(path, {data, size}, error)) return 0;
  platform::Picture image;
  if (files::read_png(path, image, error)) {
    if (image.pixels.size() != static_cast<size_t>(image.width) * image.height) std::abort();
    BigFont font;
    read_font_sheet(image, font, error);
    if (image.width <= 4096 && image.height <= 4096) fit_picture(image);
  }
  std::remove(path.c_str());
  return 0;
}
