// The page's check of a show it is given: the kit's check, compiled into the page's player.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <string>
#include <vector>

#include "check/show_check.h"
#include "host/web/web_player.h"
#include "platform/dos/data_source.h"

namespace {
std::string report;
}

extern "C" {

// Checks the files given as `retrace-kit check` does; returns the number of errors, and leaves
// one line per finding in web_report().
EMSCRIPTEN_KEEPALIVE int web_check_files() {
  using namespace retrace;
  kit::ShowFiles files{};
  for (const ShowFileId id : show_file_ids) {
    const std::string wanted = platform::dos_name_key(show_file_name(id));
    const size_t limit = kit::show_file_read_limit(id);
    kit::ShowFile& file = files[show_file_index(id)];
    for (const host::GivenFile& given : host::given_files()) {
      if (platform::dos_name_key(given.name) != wanted) continue;
      const size_t kept = std::min(given.bytes.size(), limit);
      file.bytes = std::vector<uint8_t>(given.bytes.begin(),
                                        given.bytes.begin() + static_cast<std::ptrdiff_t>(kept));
      file.size = given.size;
    }
  }
  int errors = 0;
  report.clear();
  for (const kit::ShowFinding& finding : kit::check_show(files)) {
    if (finding.severity == kit::ShowFinding::Severity::error) ++errors;
    report += kit::describe_show_finding(finding) + "\n";
  }
  return errors;
}

EMSCRIPTEN_KEEPALIVE const char* web_report() {
  return report.c_str();
}

// The most bytes the player reads of each of the show's files, a line "name length" each: the
// page reads no more of a file it is given.
EMSCRIPTEN_KEEPALIVE const char* web_read_limits() {
  using namespace retrace;
  static const std::string limits = [] {
    std::string lines;
    for (const ShowFileId id : show_file_ids)
      lines += std::string(show_file_name(id)) + " " +
               std::to_string(kit::show_file_read_limit(id)) + "\n";
    return lines;
  }();
  return limits.c_str();
}

}  // extern "C"
