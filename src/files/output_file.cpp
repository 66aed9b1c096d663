#include "files/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>

#include "files/stop_signal_handlers.h"
#include "platform/dos/data_source.h"
#include "platform/exit_status.h"
#include "program/formats.h"

namespace retrace::files {
namespace {

// Links are followed at most this many times, as the system itself does.
constexpr int max_link_depth = 40;

std::string folder_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string name_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string identity_of(const struct stat& st) {
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

std::string real_path(const std::string& path) {
  char resolved[PATH_MAX];
  return ::realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

// The permissions a new file gets: what the user's umask leaves of rw-rw-rw-.
mode_t new_file_mode() {
  static const mode_t mask = [] {
    const mode_t m = ::umask(0);
    ::umask(m);
    return m;
  }();
  return 0666 & ~mask;
}

// The temporaries open now, where a signal handler can find them: a slot is claimed, its path
// copied, and only then marked ready, so the handler never reads a path being written.
struct TemporarySlot {
  std::atomic<int> state{0};  // 0 free, 1 being filled, 2 ready
  char path[PATH_MAX];
};
constexpr size_t max_temporaries = 64;
TemporarySlot temporaries[max_temporaries];
static_assert(std::atomic<int>::is_always_lock_free);

int note_temporary(const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;
  for (size_t i = 0; i < max_temporaries; ++i) {
    int expected = 0;
    if (!temporaries[i].state.compare_exchange_strong(expected, 1)) continue;
    std::memcpy(temporaries[i].path, path.c_str(), path.size() + 1);
    temporaries[i].state.store(2);
    return static_cast<int>(i);
  }
  return -1;
}

void forget_temporary(int slot) {
  if (slot >= 0) temporaries[slot].state.store(0);
}

extern "C" void remove_temporaries_and_exit(int signal_number) {
  for (TemporarySlot& slot : temporaries) {
    if (slot.state.load() == 2) ::unlink(slot.path);
  }
  ::_exit(exit_code(stopped_by_signal(signal_number)));
}

bool cannot(const std::string& path, const std::string& why, std::string& error) {
  error = "cannot write " + path + ": " + why;
  return false;
}

// Whether `folder` takes a new file, tried rather than guessed from its permissions: root passes
// every permission check, and a read-only or virtual filesystem refuses what they allow. The
// reason is the system's own.
bool folder_takes_files(const std::string& given, const std::string& folder, std::string& error) {
  std::string pattern = folder + "/.retrace-probe-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) {
    // The folder is there: a missing entry means it holds no files of its own (/proc, /sys).
    return cannot(given,
                  errno == ENOENT ? "the folder " + folder + " takes no new files"
                                  : std::string(std::strerror(errno)),
                  error);
  }
  ::close(fd);
  ::unlink(name.data());
  return true;
}

// Whether an existing file may be written, tried by opening it for writing (which changes
// nothing: no truncation, no creation).
bool file_takes_writes(const std::string& given, const std::string& path, std::string& error) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return cannot(given, std::strerror(errno), error);
  ::close(fd);
  return true;
}

// A name that does not exist (yet): its folder must exist and take a new file.
bool resolve_new_file(const std::string& given, const std::string& path, OutputTarget& target,
                      std::string& error) {
  const std::string folder = folder_of(path);
  struct stat st;
  if (::stat(folder.c_str(), &st) != 0) {
    if (errno == ENOENT) return cannot(given, "the folder " + folder + " does not exist", error);
    return cannot(given, std::strerror(errno), error);
  }
  if (!S_ISDIR(st.st_mode)) return cannot(given, folder + " is not a folder", error);
  if (!folder_takes_files(given, folder, error)) return false;
  target = {OutputTarget::Kind::file, path, real_path(folder) + "/" + name_of(path), false, 0};
  return true;
}

}  // namespace

bool resolve_output(const std::string& given, OutputTarget& target, std::string& error) {
  if (given.empty()) return cannot("''", "the name is empty", error);
  std::string path = given;
  for (int depth = 0;; ++depth) {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) return cannot(given, "it is a folder", error);
      if (S_ISREG(st.st_mode)) {
        const std::string file = real_path(path);
        if (!file_takes_writes(given, file, error) ||
            !folder_takes_files(given, folder_of(file), error))
          return false;
        target = {OutputTarget::Kind::file, file, identity_of(st), true, st.st_mode & 07777};
        return true;
      }
      if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)) {
        if (::access(path.c_str(), W_OK) != 0) return cannot(given, std::strerror(errno), error);
        // Opened as given: /dev/stdout and its kind are links the system resolves itself.
        target = {OutputTarget::Kind::stream, given, identity_of(st), true, 0};
        return true;
      }
      if (S_ISSOCK(st.st_mode)) return cannot(given, "it is a socket, not a file", error);
      return cannot(given, "it is neither a file nor a device or FIFO that takes writes", error);
    }
    if (errno != ENOENT) return cannot(given, std::strerror(errno), error);
    // Nothing there: a new name, or a link whose target does not exist yet.
    struct stat link;
    if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode))
      return resolve_new_file(given, path, target, error);
    if (depth == max_link_depth) return cannot(given, std::strerror(ELOOP), error);
    std::vector<char> text(static_cast<size_t>(link.st_size > 0 ? link.st_size : PATH_MAX) + 1);
    const ssize_t got = ::readlink(path.c_str(), text.data(), text.size() - 1);
    if (got < 0) return cannot(given, std::strerror(errno), error);
    const std::string pointed(text.data(), static_cast<size_t>(got));
    path = pointed.starts_with('/') ? pointed : folder_of(path) + "/" + pointed;
  }
}

namespace {

// What a file a command reads is known by, in the terms resolve_output gives its outputs: the
// file's device and inode when it is there, else the full name it would have.
std::string input_identity(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) return identity_of(st);
  return real_path(folder_of(path)) + "/" + name_of(path);
}

// The files of a show folder, as the player finds them: whatever the case of their names.
class ShowFolder {
 public:
  explicit ShowFolder(const std::string& folder) : folder_(folder) {
    if (folder.empty()) return;
    real_folder_ = real_path(folder);
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
      const std::string name = entry.path().filename().string();
      if (!show_name(name)) continue;
      struct stat st;
      if (::stat(entry.path().c_str(), &st) == 0)
        present_.emplace(identity_of(st), entry.path().string());
    }
  }

  // Why `target` would replace one of the show's files; "" when it would not.
  std::string clash(const OutputTarget& target) const {
    if (folder_.empty()) return "";
    if (const auto it = present_.find(target.identity); it != present_.end())
      return "is the show's file " + it->second;
    // A name not there yet: the player would still take it for the show's file.
    const std::string resolved = target.exists ? target.path : target.identity;
    if (folder_of(resolved) != real_folder_) return "";
    if (const char* name = show_name(name_of(resolved)))
      return "would be the show's " + std::string(name) + " in " + folder_;
    return "";
  }

 private:
  static const char* show_name(const std::string& name) {
    for (const char* show_name : show_file_names)
      if (platform::dos_name_key(name) == platform::dos_name_key(show_name)) return show_name;
    return nullptr;
  }

  std::string folder_;
  std::string real_folder_;
  std::map<std::string, std::string> present_;  // identity -> the entry's name
};

// Names of the system's own streams, which claim no kind whatever they point at now.
bool is_stream_name(const std::string& path) {
  return path.starts_with("/dev/");
}

}  // namespace

bool check_outputs(const std::vector<PlannedOutput>& outputs, const CommandInputs& inputs,
                   std::vector<std::string>& errors, bool& only_mistakes) {
  errors.clear();
  bool unusable = false;
  std::map<std::string, std::string> input_labels;  // identity -> how messages name the input
  for (const ReadFile& input : inputs.files) {
    input_labels.emplace(input_identity(input.path),
                         input.label.empty() ? "the input " + input.path : input.label);
  }
  const ShowFolder show(inputs.show_folder);
  std::map<std::string, std::string> first_name;  // identity -> the name it was first given as
  for (const PlannedOutput& output : outputs) {
    const std::string& path = output.path;
    const std::string label = output.label.empty() ? "the output " + path : output.label;
    OutputTarget target;
    std::string error;
    const bool resolved = resolve_output(path, target, error);
    const bool stream = resolved && target.kind == OutputTarget::Kind::stream;
    if (!stream && !is_stream_name(path)) {
      if (const auto problem = output_name_problem(label, path, output.kinds))
        errors.push_back(*problem);
    }
    if (!resolved) {
      errors.push_back(error);
      unusable = true;
      continue;
    }
    // Two outputs may share a device (/dev/null), never a file; and a device is nobody's input.
    if (stream) continue;
    if (const auto input = input_labels.find(target.identity); input != input_labels.end())
      errors.push_back(label + " is " + input->second + "; name another output");
    if (const std::string clash = show.clash(target); !clash.empty())
      errors.push_back(label + " " + clash + "; name another output");
    const auto [it, added] = first_name.emplace(target.identity, path);
    if (!added) {
      errors.push_back(path == it->second
                           ? path + " is named for two outputs; give each its own file"
                           : path + " and " + it->second +
                                 " are one file, named for two outputs; give each its own file");
    }
  }
  only_mistakes = !errors.empty() && !unusable;
  return errors.empty();
}

OutputFile::OutputFile(std::string path) : path_(std::move(path)) {}

OutputFile::~OutputFile() {
  discard();
}

bool OutputFile::open(std::string& error) {
  if (!resolve_output(path_, target_, error)) return false;
  int fd = -1;
  if (target_.kind == OutputTarget::Kind::stream) {
    // Not blocking in open: a FIFO that nobody reads would hold the run (and Ctrl-C) forever.
    fd = ::open(target_.path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
      return cannot(path_,
                    errno == ENXIO ? "it is a FIFO that no program reads" : std::strerror(errno),
                    error);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  } else {
    // A temporary name of this output's own; a name too long to take the suffix gets a short one
    // in the same folder.
    std::string pattern = target_.path + ".part-XXXXXX";
    if (name_of(pattern).size() > NAME_MAX) pattern = folder_of(target_.path) + "/.part-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return cannot(path_, std::strerror(errno), error);
    temporary_path_ = name.data();
    temporary_slot_ = note_temporary(temporary_path_);
    ::fchmod(fd, target_.exists ? target_.mode : new_file_mode());
  }
  // A file of our own may be read back (a WAV made RF64 moves its data); a stream is only written.
  stream_ = ::fdopen(fd, target_.kind == OutputTarget::Kind::file ? "w+b" : "wb");
  if (!stream_) {
    const int saved = errno;
    ::close(fd);
    discard();
    return cannot(path_, std::strerror(saved), error);
  }
  if (target_.kind == OutputTarget::Kind::file) file_descriptor_ = fd;
  return true;
}

std::optional<uint64_t> OutputFile::bytes_so_far() const {
  struct stat st;
  if (file_descriptor_ < 0 || ::fstat(file_descriptor_, &st) != 0) return std::nullopt;
  return static_cast<uint64_t>(st.st_size);
}

bool OutputFile::failed(std::string& why) const {
  if (!stream_ || !std::ferror(stream_)) return false;
  // The failed write's reason is gone with its call; flushing again meets it again.
  errno = 0;
  std::fflush(stream_);
  why = describe_failure(errno);
  return true;
}

std::string OutputFile::describe_failure(int error_number) const {
  return "cannot write " + path_ + ": " +
         (error_number ? std::strerror(error_number) : "the write did not complete");
}

bool OutputFile::write(std::span<const uint8_t> bytes, std::string& error) {
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), stream_) != bytes.size()) {
    error = describe_failure(errno);
    return false;
  }
  return true;
}

bool OutputFile::flush(std::string& error) {
  errno = 0;
  if (!stream_ || std::ferror(stream_) || std::fflush(stream_) != 0 ||
      (target_.kind == OutputTarget::Kind::file && ::fsync(::fileno(stream_)) != 0)) {
    error = describe_failure(errno);
    return false;
  }
  return true;
}

bool OutputFile::commit(std::string& error) {
  if (!stream_) {
    error = describe_failure(0);
    return false;
  }
  errno = 0;
  bool ok = !std::ferror(stream_) && std::fflush(stream_) == 0;
  int saved = errno;
  if (ok && target_.kind == OutputTarget::Kind::file && ::fsync(::fileno(stream_)) != 0) {
    ok = false;
    saved = errno;
  }
  if (std::fclose(stream_) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  stream_ = nullptr;
  file_descriptor_ = -1;
  if (ok && target_.kind == OutputTarget::Kind::file) {
    if (std::rename(temporary_path_.c_str(), target_.path.c_str()) != 0) {
      ok = false;
      saved = errno;
    } else {
      temporary_path_.clear();
      forget_temporary(temporary_slot_);
      temporary_slot_ = -1;
      // The rename itself reaches the disk with the folder.
      const int folder =
          ::open(folder_of(target_.path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
      }
    }
  }
  if (!ok) {
    error = describe_failure(saved);
    if (target_.kind == OutputTarget::Kind::file)
      error += target_.exists ? "; the old file is left as it was" : "; no file was made";
    discard();
  }
  return ok;
}

void OutputFile::discard() {
  if (stream_) {
    std::fclose(stream_);
    stream_ = nullptr;
  }
  file_descriptor_ = -1;
  if (!temporary_path_.empty()) {
    std::remove(temporary_path_.c_str());
    temporary_path_.clear();
  }
  forget_temporary(temporary_slot_);
  temporary_slot_ = -1;
}

bool write_whole_file(const std::string& path, std::span<const uint8_t> bytes, std::string& error) {
  OutputFile output(path);
  return output.open(error) && output.write(bytes, error) && output.commit(error);
}

FILE* open_for_reading(const std::string& path, std::string& error) {
  // Opened without blocking, then looked at: a FIFO or a device could hold the read forever.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    error = "cannot open " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const bool folder = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
    ::close(fd);
    error = "cannot read " + path + (folder ? ": it is a folder" : ": it is not a regular file");
    return nullptr;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  FILE* file = ::fdopen(fd, "rb");
  if (!file) {
    error = "cannot open " + path + ": " + std::strerror(errno);
    ::close(fd);
  }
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

void remove_temporaries_on_signals() {
  catch_stop_signals(remove_temporaries_and_exit);
}

void open_closed_standard_streams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open() takes the lowest free descriptor, which is this one.
    const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) ::close(opened);
  }
}

}  // namespace retrace::files
