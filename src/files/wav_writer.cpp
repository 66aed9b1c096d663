/*
 * Builds a mono PCM WAV around an OutputFile: a provisional 44-byte header goes out first, samples
 * are appended behind it, and the real sizes are written over the header at the end. The calls go
 * open, write as often as needed, then finish, which alone commits the output. The running sample
 * count is the sole source of every size, and the first write error is remembered so that finish
 * refuses to commit. A recording too long for 32-bit sizes has its data shifted to fit a longer
 * header.
 */
#include "files/wav_writer.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace retrace::files {
namespace {

constexpr size_t plain_header_size = 44;
constexpr size_t ds64_chunk_size = 36;  // "ds64", its size, three 64-bit sizes, a table length
constexpr uint32_t unknown_size = 0xFFFFFFFFu;

// Lowest byte first on whatever machine runs it, as WAV requires: 36 becomes 24 00 00 00 in hex.
void put_u32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void put_u64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void put_u16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

// RIFF, WAVE, fmt (PCM, mono) and the data chunk's head.
std::array<uint8_t, plain_header_size> plain_header(uint32_t rate, int bits, uint32_t riff_size,
                                                    uint32_t data_size) {
  const auto bytes_per_sample = static_cast<uint16_t>(bits / 8);
  std::array<uint8_t, plain_header_size> h{};
  std::copy_n("RIFF", 4, h.begin());
  put_u32(&h[4], riff_size);
  std::copy_n("WAVEfmt ", 8, h.begin() + 8);
  put_u32(&h[16], 16);
  put_u16(&h[20], 1);  // PCM
  put_u16(&h[22], 1);  // mono
  put_u32(&h[24], rate);
  put_u32(&h[28], rate * bytes_per_sample);
  put_u16(&h[32], bytes_per_sample);
  put_u16(&h[34], static_cast<uint16_t>(bits));
  std::copy_n("data", 4, h.begin() + 36);
  put_u32(&h[40], data_size);
  return h;
}

// Leaves the file position just after the bytes written, so appending samples afterwards would
// need another seek.
bool write_at(FILE* file, long offset, std::span<const uint8_t> bytes) {
  return std::fseek(file, offset, SEEK_SET) == 0 &&
         std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
}

}  // namespace

bool WavWriter::open(std::string& error) {
  file_ = std::make_unique<OutputFile>(path_);
  if (!file_->open(error)) return false;
  // A stream cannot be gone back to: its sizes say "unknown" now, which readers of a piped WAV
  // expect.
  const uint32_t size = file_->seekable() ? 0 : unknown_size;
  // With no data yet the RIFF size is 36: the 44 header bytes less the 8 of the RIFF tag and the
  // size itself.
  return file_->write(plain_header(rate_, bits_, file_->seekable() ? 36 : size, size), error);
}

void WavWriter::write(std::span<const int16_t> samples) {
  // Little-endian 16-bit samples, as the machine stores them.
  if (std::fwrite(samples.data(), sizeof(int16_t), samples.size(), file_->stream()) !=
          samples.size() &&
      write_errno_ == 0)
    write_errno_ = errno ? errno : EIO;
  // Counts the samples asked for, even after a short write; that count never reaches a header,
  // because finish stops on write_errno_.
  samples_ += samples.size();
}

// The overload used must match bits_, since sizes are computed as samples_ times bits_ / 8.
void WavWriter::write(std::span<const uint8_t> samples) {
  if (std::fwrite(samples.data(), 1, samples.size(), file_->stream()) != samples.size() &&
      write_errno_ == 0)
    write_errno_ = errno ? errno : EIO;
  samples_ += samples.size();
}

bool WavWriter::failed(std::string& why) const {
  if (write_errno_ != 0) {
    why = "cannot write " + path_ + ": " + std::strerror(write_errno_);
    return true;
  }
  return file_ && file_->failed(why);
}

// The data moves 36 bytes on, from its end backwards, to make room for the ds64 chunk.
bool WavWriter::widen_to_rf64(std::string& error) {
  FILE* file = file_->stream();
  const uint64_t data_bytes = samples_ * static_cast<uint64_t>(bits_ / 8);
  std::vector<uint8_t> block(1 << 20);
  // Source and destination overlap, so the last block moves first: going forwards, each block
  // would overwrite the first 36 bytes of the next before they were read.
  uint64_t left = data_bytes;
  while (left > 0) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(left, block.size()));
    left -= n;
    const long from = static_cast<long>(plain_header_size + left);
    if (std::fseek(file, from, SEEK_SET) != 0 || std::fread(block.data(), 1, n, file) != n ||
        !write_at(file, from + static_cast<long>(ds64_chunk_size), {block.data(), n})) {
      error = "cannot write " + path_ + ": " + std::strerror(errno);
      return false;
    }
  }
  // Comes to 72 + data_bytes: the new 80-byte header less its first 8 bytes, plus the data.
  const uint64_t riff_size = 4 + ds64_chunk_size + (plain_header_size - 12) + data_bytes;
  std::array<uint8_t, 12 + ds64_chunk_size> head{};
  std::copy_n("RF64", 4, head.begin());
  put_u32(&head[4], unknown_size);
  std::copy_n("WAVEds64", 8, head.begin() + 8);
  // The chunk's size leaves out its own 8-byte head: 36 - 8 = 28.
  put_u32(&head[16], 28);
  put_u64(&head[20], riff_size);
  put_u64(&head[28], data_bytes);
  put_u64(&head[36], samples_);  // one channel: a sample a frame
  put_u32(&head[44], 0);         // no table of further sizes
  // Only the fmt chunk and data head are used, from byte 12 on; they land at 48 to 79, just before
  // the moved data at 80.
  auto rest = plain_header(rate_, bits_, 0, unknown_size);
  if (!write_at(file, 0, head) ||
      !write_at(file, static_cast<long>(head.size()), {rest.data() + 12, rest.size() - 12})) {
    error = "cannot write " + path_ + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

bool WavWriter::finish(std::string& error) {
  if (!file_) return true;
  bool ok = true;
  if (failed(error)) {
    ok = false;
  } else if (file_->seekable()) {
    const uint64_t data_bytes = samples_ * static_cast<uint64_t>(bits_ / 8);
    // For 16-bit sound at the default limit, 2147483629 samples give 4294967294 and stay plain;
    // one more gives 4294967296 and is widened.
    if (36 + data_bytes > size_limit_) {
      ok = std::fflush(file_->stream()) == 0 && widen_to_rf64(error);
    } else {
      const auto header = plain_header(rate_, bits_, static_cast<uint32_t>(36 + data_bytes),
                                       static_cast<uint32_t>(data_bytes));
      ok = write_at(file_->stream(), 0, header);
      if (!ok) error = "cannot write " + path_ + ": " + std::strerror(errno);
    }
  }
  // Releasing the file makes a second finish do nothing and return true.
  ok = ok && file_->commit(error);
  file_.reset();
  return ok;
}

bool write_wav(const std::string& path, uint32_t sample_rate, std::span<const int16_t> samples,
               std::string& error) {
  WavWriter wav(path, sample_rate);
  if (!wav.open(error)) return false;
  wav.write(samples);
  return wav.finish(error);
}

bool write_wav(const std::string& path, uint32_t sample_rate, std::span<const uint8_t> samples,
               std::string& error) {
  WavWriter wav(path, sample_rate, 8);
  if (!wav.open(error)) return false;
  wav.write(samples);
  return wav.finish(error);
}

}  // namespace retrace::files
