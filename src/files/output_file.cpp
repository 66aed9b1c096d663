#include "files/output_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace retrace::files {

OutputFile::OutputFile(std::string path) : path_(std::move(path)) {}

OutputFile::~OutputFile() {
  if (stream_) {
    std::fclose(stream_);
    std::remove(temporary_path_.c_str());
  }
}

bool OutputFile::open(std::string& error) {
  temporary_path_ = path_ + ".part-" + std::to_string(::getpid());
  stream_ = std::fopen(temporary_path_.c_str(), "wb");
  if (!stream_) {
    error = "cannot write " + path_ + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

bool OutputFile::write(std::span<const uint8_t> bytes, std::string& error) {
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), stream_) != bytes.size()) {
    error = "cannot write " + path_ + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

bool OutputFile::commit(std::string& error) {
  const bool flushed = std::fflush(stream_) == 0;
  const int saved_errno = errno;
  const bool closed = std::fclose(stream_) == 0;
  stream_ = nullptr;
  if (!flushed || !closed || std::rename(temporary_path_.c_str(), path_.c_str()) != 0) {
    error = "cannot write " + path_ + ": " + std::strerror(flushed ? errno : saved_errno);
    std::remove(temporary_path_.c_str());
    return false;
  }
  return true;
}

bool write_whole_file(const std::string& path, std::span<const uint8_t> bytes, std::string& error) {
  OutputFile output(path);
  return output.open(error) && output.write(bytes, error) && output.commit(error);
}

FILE* open_for_reading(const std::string& path, std::string& error) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    error = "cannot read " + path + ": it is a folder";
    return nullptr;
  }
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) error = "cannot open " + path + ": " + std::strerror(errno);
  return file;
}

namespace {

// Closes a file that was read to its end or as far as wanted; false, saying so, when a read failed.
bool close_after_reading(FILE* file, const std::string& path, std::string& error) {
  const bool failed = std::ferror(file);
  std::fclose(file);
  if (failed) error = "cannot read " + path;
  return !failed;
}

}  // namespace

bool read_file_start(const std::string& path, size_t count, std::vector<uint8_t>& bytes,
                     std::string& error) {
  FILE* file = open_for_reading(path, error);
  if (!file) return false;
  bytes.assign(count, 0);
  bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
  return close_after_reading(file, path, error);
}

bool read_whole_file(const std::string& path, std::vector<uint8_t>& bytes, std::string& error,
                     size_t max_size) {
  FILE* file = open_for_reading(path, error);
  if (!file) return false;
  bytes.clear();
  uint8_t chunk[65536];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
    if (bytes.size() + got > max_size) {
      std::fclose(file);
      error = path + " is too large (over " + std::to_string(max_size) + " bytes)";
      return false;
    }
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  return close_after_reading(file, path, error);
}

}  // namespace retrace::files
