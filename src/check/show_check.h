#pragma once
// Checks the five files of a show, each as the player reads it, against its format's limits and
// the layout rules the player depends on. Errors are faults the show cannot play through as meant
// (a missing file, a text without a proper end, a picture stream that does not finish); warnings
// are things that play but are likely not what the author wants (a lower-case letter in the
// scroll text, a sample that falls silent before the end of each pass).
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "program/formats.h"

namespace retrace::kit {

struct ShowFile {
  std::optional<std::vector<uint8_t>> bytes;  // absent when the show lacks the file
  uint64_t size = 0;                          // the whole file; `bytes` may hold only its start
  bool unreadable = false;  // there but unreadable (already reported), so not "missing"
};
using ShowFiles = std::array<ShowFile, show_file_count>;

ShowFile show_file_from_bytes(std::vector<uint8_t> bytes);

// How much of a file the check looks at: no less than the player ever uses of it.
size_t show_file_read_limit(ShowFileId id);

struct ShowFinding {
  enum class Severity { warning, error };
  ShowFileId file;
  Severity severity;
  std::optional<size_t> offset;  // the file offset the finding is about, if any
  std::string message;           // what is wrong and how to fix it
};

bool any_show_error(const std::vector<ShowFinding>& findings);

std::vector<ShowFinding> check_show(const ShowFiles& files);

// Reads the five files of `folder`, matching names as the player does (case does not matter).
// Problems with single files (unreadable, two names that answer to one) go to `findings`; false,
// with `error`, only when the folder itself cannot be read.
bool read_show_folder(const std::string& folder, ShowFiles& files,
                      std::vector<ShowFinding>& findings, std::string& error);

// "text2.cod: offset 12: error: ..." as the check prints it.
std::string describe_show_finding(const ShowFinding& finding);

}  // namespace retrace::kit
