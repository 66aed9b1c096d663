#pragma once
// Every file the player and the kit write goes through here, so that an output is never lost,
// never half-written under its real name, and never clobbers what it should not.
//
// What the name points at decides how it is written:
// - a regular file, or a name that does not exist yet: written to a temporary file of its own in
//   the same folder, flushed to the disk and renamed over the name only when everything has been
//   written. An old file is replaced only by a complete new one, and keeps its permissions.
// - a symbolic link: followed, and its target (even one that does not exist yet) is written by the
//   same rule, so the link stays a link.
// - a character device, a FIFO: written directly, as it is (/dev/stdout, /dev/null work, and a
//   write error such as /dev/full's is an error). A FIFO that no program reads is refused at once
//   rather than waited on.
// - a folder, a socket or anything else: refused before any work starts.
#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "files/output_kind.h"

namespace retrace::files {

// Where an output will go, found without writing anything.
struct OutputTarget {
  enum class Kind { file, stream };
  Kind kind = Kind::file;
  std::string path;      // the file to write or replace, links followed; or the stream as given
  std::string identity;  // the same for two names of one file
  bool exists = false;
  mode_t mode = 0;  // an existing file's permissions
};

// Finds where `path` will be written and whether it can be: the folder exists and takes a new
// file, the file or device may be written. Fails with the real reason ("cannot write PATH: ...").
bool resolve_output(const std::string& path, OutputTarget& target, std::string& error);

// One output a command is asked to write.
struct PlannedOutput {
  std::string path;
  std::vector<FileKind> kinds;  // what is written there; where several, the name chooses
  std::string label = "";       // how messages name it; "" for "the output PATH"
};

// A file a command reads.
struct ReadFile {
  std::string path;
  std::string label = "";  // how messages name it; "" for "the input PATH"
};

// Everything a command reads, which none of its outputs may be: its input files, and the show
// folder it plays, whose five files count whether they are there yet or not, under any case of
// their names (as the player finds them).
struct CommandInputs {
  std::vector<ReadFile> files;
  std::string show_folder = "";  // "" when the command reads no show folder
};

// Checks a command's outputs before any work starts, each failure named, one line each: a name
// that claims another kind than the output's, two names of one file, an output that is one of
// the inputs (the same file, by any name or link; or the same name for one not there yet), and
// a target that cannot be written. Returns false when anything is wrong; `only_mistakes` then
// says whether every fault is a mistake on the command line rather than a target that cannot be
// written. A device or FIFO claims no kind by its name, and may take several outputs.
bool check_outputs(const std::vector<PlannedOutput>& outputs, const CommandInputs& inputs,
                   std::vector<std::string>& errors, bool& only_mistakes);

class OutputFile {
 public:
  explicit OutputFile(std::string path);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  bool open(std::string& error);
  FILE* stream() const { return stream_; }
  const std::string& path() const { return path_; }
  // Whether a write has failed since the output was opened (a full disk, a closed pipe); `why`
  // then says so, with the system's reason.
  bool failed(std::string& why) const;
  // Whether the output may seek back (a temporary file does; a device or FIFO does not).
  bool seekable() const { return target_.kind == OutputTarget::Kind::file; }
  bool write(std::span<const uint8_t> bytes, std::string& error);
  // What the temporary file holds on the disk so far (bytes still in the stream's buffer not
  // counted): one fstat, so it may be asked often and from another thread than the writer's.
  // None for a device or FIFO, which keeps no size, and once the output is put in place.
  std::optional<uint64_t> bytes_so_far() const;
  // Everything written so far, on the disk (or out to the device); false with the reason when
  // the disk refuses it.
  bool flush(std::string& error);
  // Puts the output in place: flushed, on the disk, renamed over the name.
  bool commit(std::string& error);
  // Gives up: the temporary file is removed; the name is left as it was.
  void discard();

 private:
  std::string describe_failure(int error_number) const;

  std::string path_;
  OutputTarget target_;
  std::string temporary_path_;
  int temporary_slot_ = -1;  // where a signal handler finds the temporary
  FILE* stream_ = nullptr;
  int file_descriptor_ = -1;  // the temporary's, while it is open
};

// Writes `bytes` to `path` whole, or not at all.
bool write_whole_file(const std::string& path, std::span<const uint8_t> bytes, std::string& error);

// Opens a file for reading; fails with a message for a missing or unreadable one, and for
// anything that is not a regular file (a folder, a device, a FIFO), which could block or never
// end.
FILE* open_for_reading(const std::string& path, std::string& error);

// Reads at most `count` bytes from the start of a file, as the player reads a data file.
bool read_file_start(const std::string& path, size_t count, std::vector<uint8_t>& bytes,
                     std::string& error);

// Reads a whole file; fails with a message for a missing or unreadable one, or one above max_size.
bool read_whole_file(const std::string& path, std::vector<uint8_t>& bytes, std::string& error,
                     size_t max_size = size_t{64} << 20);

// For a program that does its work in one go (the kit): the stop signals (stop_signal_handlers.h)
// remove every temporary file that is still open and end the program with 128 + n, so that an
// interrupted command leaves the old file, never a half-written one or a temporary. A signal
// ignored when the program started stays ignored.
void remove_temporaries_on_signals();

// Opens whichever of standard input, output and error is closed on /dev/null, so that no file
// the program opens later takes their place (a warning line would end up inside it).
void open_closed_standard_streams();

}  // namespace retrace::files
