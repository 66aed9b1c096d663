#pragma once
// A mono WAV file of 16-bit (or 8-bit unsigned) samples written as the sound comes, through an
// output file that is put in place, with its sizes filled in, when the recording ends. A plain WAV
// counts its sizes in 32 bits: a recording that grows past that (about 12 hours at 48 kHz) is made
// an RF64 file when it ends, the same header widened by a ds64 chunk that holds the 64-bit sizes,
// so no header ever lies. Written to a device or a FIFO, where nothing can be filled in afterwards,
// the sizes say "unknown length" from the start.
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "files/output_file.h"

namespace retrace::files {

class WavWriter {
 public:
  // The largest RIFF chunk a plain WAV can describe; a test may make it small.
  static constexpr uint64_t plain_size_limit = 0xFFFFFFFFu;

  WavWriter(std::string path, uint32_t sample_rate, int bits = 16,
            uint64_t size_limit = plain_size_limit)
      : path_(std::move(path)), rate_(sample_rate), bits_(bits), size_limit_(size_limit) {}
  bool open(std::string& error);
  // 16-bit samples; or, in an 8-bit file, unsigned bytes.
  void write(std::span<const int16_t> samples);
  void write(std::span<const uint8_t> samples);
  bool failed(std::string& why) const;
  bool finish(std::string& error);
  // The file being written; null before open() and after finish().
  const OutputFile* output() const { return file_.get(); }

 private:
  bool widen_to_rf64(std::string& error);

  std::string path_;
  uint32_t rate_;
  int bits_;
  uint64_t size_limit_;
  std::unique_ptr<OutputFile> file_;
  uint64_t samples_ = 0;
  int write_errno_ = 0;  // why a write failed, kept from the moment it did
};

// Writes a whole recording at once.
bool write_wav(const std::string& path, uint32_t sample_rate, std::span<const int16_t> samples,
               std::string& error);
bool write_wav(const std::string& path, uint32_t sample_rate, std::span<const uint8_t> samples,
               std::string& error);

}  // namespace retrace::files
