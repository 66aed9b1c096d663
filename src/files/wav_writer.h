#pragma once
// A 16-bit mono WAV file written as the sound comes, through a temporary file that is put in
// place, with its sizes filled in, when the recording ends.
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "files/output_file.h"

namespace retrace::files {

class WavWriter {
 public:
  WavWriter(std::string path, uint32_t sample_rate) : path_(std::move(path)), rate_(sample_rate) {}
  bool open(std::string& error);
  void write(std::span<const int16_t> samples);
  bool finish(std::string& error);
  uint64_t samples_written() const { return samples_; }

 private:
  std::string path_;
  uint32_t rate_;
  std::unique_ptr<files::OutputFile> file_;
  uint64_t samples_ = 0;
};

}  // namespace retrace::files
