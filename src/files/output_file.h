#pragma once
// An output file written through a temporary file in the same folder and renamed into place only
// when everything has been written: a failed or interrupted write never leaves a partial file
// under the real name. Dropping an OutputFile without commit() removes the temporary.
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

namespace retrace::files {

class OutputFile {
 public:
  explicit OutputFile(std::string path);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  bool open(std::string& error);
  FILE* stream() const { return stream_; }
  bool write(std::span<const uint8_t> bytes, std::string& error);
  bool commit(std::string& error);

 private:
  std::string path_;
  std::string temporary_path_;
  FILE* stream_ = nullptr;
};

// Writes `bytes` to `path` whole, or not at all.
bool write_whole_file(const std::string& path, std::span<const uint8_t> bytes, std::string& error);

// Opens a file for reading; fails with a message for a missing, unreadable or folder one.
FILE* open_for_reading(const std::string& path, std::string& error);

// Reads at most `count` bytes from the start of a file, as the player reads a data file.
bool read_file_start(const std::string& path, size_t count, std::vector<uint8_t>& bytes,
                     std::string& error);

// Reads a whole file; fails with a message for a missing or unreadable one, or one above max_size.
bool read_whole_file(const std::string& path, std::vector<uint8_t>& bytes, std::string& error,
                     size_t max_size = size_t{64} << 20);

}  // namespace retrace::files
