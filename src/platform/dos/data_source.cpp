/*
 * Gives DOS its files from a host folder or from memory behind one interface. Both sources turn
 * away names with a path or drive and compare the rest by their upper-case key; the folder is
 * searched afresh at each lookup, while the memory set is a map under that key. A successful open
 * yields a DataFile with its own position, and a failed one yields nullptr with the error and
 * reason filled in.
 */
#include "platform/dos/data_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace retrace::platform {
namespace {

// Owns the descriptor it is given and closes it when destroyed, so it must not be copied or closed
// elsewhere.
class HostFile : public DataFile {
 public:
  explicit HostFile(int fd) : fd_(fd) {}
  ~HostFile() override { ::close(fd_); }
  bool read(std::span<uint8_t> dest, size_t& got, std::string& reason) override {
    got = 0;
    // The system may return fewer bytes than asked for, so reading goes on until the buffer is
    // full or the file ends. Ending early is still success: 100 bytes wanted with 30 left gives
    // true and a count of 30.
    while (got < dest.size()) {
      const ssize_t n = ::read(fd_, dest.data() + got, dest.size() - got);
      if (n < 0) {
        // A signal that arrives before any data is no failure; the same read is tried again.
        if (errno == EINTR) continue;
        reason = std::strerror(errno);
        return false;
      }
      if (n == 0) break;
      got += static_cast<size_t>(n);
    }
    return true;
  }
  // A position past the end is accepted by lseek, and the next read there returns no bytes.
  bool seek(uint32_t offset, std::string& reason) override {
    if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) {
      reason = std::strerror(errno);
      return false;
    }
    return true;
  }

 private:
  int fd_;
};

// Shares the bytes with the source that opened it, so they stay alive and unchanged for this file
// even if the source replaces or drops its entry.
class MemoryFile : public DataFile {
 public:
  explicit MemoryFile(std::shared_ptr<const std::vector<uint8_t>> bytes)
      : bytes_(std::move(bytes)) {}
  bool read(std::span<uint8_t> dest, size_t& got, std::string&) override {
    // A position past the end (a seek may put it there) reads nothing.
    const size_t left = position_ < bytes_->size() ? bytes_->size() - position_ : 0;
    got = std::min(left, dest.size());
    // Returning here also keeps the iterator below from being formed past the end of the bytes
    // after a far seek.
    if (got == 0) return true;
    std::copy_n(bytes_->begin() + static_cast<std::ptrdiff_t>(position_), got, dest.begin());
    position_ += got;
    return true;
  }
  bool seek(uint32_t offset, std::string&) override {
    position_ = offset;
    return true;
  }

 private:
  std::shared_ptr<const std::vector<uint8_t>> bytes_;
  size_t position_ = 0;
};

}  // namespace

// Both slashes count as separators and the colon as a drive mark, whatever the host itself allows
// in names.
bool is_plain_file_name(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of("/\\:") == std::string::npos;
}

std::string dos_name_key(const std::string& name) {
  std::string key = name;
  // The cast to unsigned char matters: toupper has undefined behaviour for negative values, which
  // bytes from 80h up become where char is signed.
  for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return key;
}

std::string DirectoryDataSource::find(const std::string& name) const {
  if (!is_plain_file_name(name)) return "";
  const std::string key = dos_name_key(name);
  std::error_code ec;
  std::string other;  // a folder or the like of that name, which open() refuses
  // A folder that can't be opened sets ec and gives an empty range, so the name is simply not
  // found.
  for (const auto& entry : std::filesystem::directory_iterator(folder_, ec)) {
    const std::string candidate = entry.path().filename().string();
    if (dos_name_key(candidate) != key) continue;
    std::error_code type_ec;
    // Where several host files differ only in case, the first one the directory yields is taken,
    // and that order is unspecified.
    if (entry.is_regular_file(type_ec)) return candidate;
    if (other.empty()) other = candidate;
  }
  return other;
}

bool DirectoryDataSource::contains(const std::string& name) const {
  return !find(name).empty();
}

std::unique_ptr<DataFile> DirectoryDataSource::open(const std::string& name, OpenError& error,
                                                    std::string& reason) {
  const std::string found = find(name);
  if (found.empty()) {
    error = OpenError::not_found;
    reason = "no such file in " + folder_;
    return nullptr;
  }
  // The path uses the name as the host spells it, since a case-sensitive host would not find the
  // program's spelling.
  const std::string path = (std::filesystem::path(folder_) / found).string();
  // Read-only whatever the program asks for: it never writes, and a read-only file must work.
  // Opened without blocking and then looked at: a FIFO would hold the open (and the signals
  // that should end the run) until some program writes it, and a device such as /dev/zero never
  // ends. Only a regular file, or a link to one, is a data file.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    error = errno == EACCES || errno == EPERM ? OpenError::access_denied : OpenError::other;
    reason = std::strerror(errno);
    return nullptr;
  }
  struct stat info {};
  // The check is made on the open descriptor, not the path, so it describes the very file that
  // will be read.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    error = OpenError::access_denied;
    reason = S_ISDIR(info.st_mode) ? "it is a folder" : "it is not a regular file";
    return nullptr;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  error = OpenError::none;
  return std::make_unique<HostFile>(fd);
}

void MemoryDataSource::add(const std::string& name, std::vector<uint8_t> bytes) {
  // Adding a name again, in whatever case, replaces its earlier bytes; files already open keep the
  // old ones.
  files_[dos_name_key(name)] = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
}

bool MemoryDataSource::contains(const std::string& name) const {
  return is_plain_file_name(name) && files_.count(dos_name_key(name)) > 0;
}

std::unique_ptr<DataFile> MemoryDataSource::open(const std::string& name, OpenError& error,
                                                 std::string& reason) {
  if (!contains(name)) {
    error = OpenError::not_found;
    reason = "no such file in " + (description_.empty() ? describe() : description_);
    return nullptr;
  }
  error = OpenError::none;
  // The lookup can't fail here, because contains() has just found the same key.
  return std::make_unique<MemoryFile>(files_.at(dos_name_key(name)));
}

}  // namespace retrace::platform
