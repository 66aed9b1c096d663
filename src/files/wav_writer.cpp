#include "files/wav_writer.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace retrace::files {
namespace {

void put_u32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void put_u16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

std::array<uint8_t, 44> wav_header(uint32_t rate, uint64_t samples) {
  const uint32_t data_bytes =
      static_cast<uint32_t>(std::min<uint64_t>(samples * 2, 0xFFFFFFFFu - 36));
  std::array<uint8_t, 44> h{};
  std::copy_n("RIFF", 4, h.begin());
  put_u32(&h[4], 36 + data_bytes);
  std::copy_n("WAVEfmt ", 8, h.begin() + 8);
  put_u32(&h[16], 16);
  put_u16(&h[20], 1);  // PCM
  put_u16(&h[22], 1);  // mono
  put_u32(&h[24], rate);
  put_u32(&h[28], rate * 2);
  put_u16(&h[32], 2);
  put_u16(&h[34], 16);
  std::copy_n("data", 4, h.begin() + 36);
  put_u32(&h[40], data_bytes);
  return h;
}

}  // namespace

bool WavWriter::open(std::string& error) {
  file_ = std::make_unique<files::OutputFile>(path_);
  if (!file_->open(error)) return false;
  const auto header = wav_header(rate_, 0);
  return file_->write(header, error);
}

void WavWriter::write(std::span<const int16_t> samples) {
  // Little-endian 16-bit samples, as the machine stores them.
  std::fwrite(samples.data(), sizeof(int16_t), samples.size(), file_->stream());
  samples_ += samples.size();
}

bool WavWriter::finish(std::string& error) {
  if (!file_) return true;
  const auto header = wav_header(rate_, samples_);
  if (std::fseek(file_->stream(), 0, SEEK_SET) != 0 || !file_->write(header, error)) {
    if (error.empty()) error = "cannot write " + path_;
    file_.reset();
    return false;
  }
  const bool ok = file_->commit(error);
  file_.reset();
  return ok;
}

}  // namespace retrace::files
