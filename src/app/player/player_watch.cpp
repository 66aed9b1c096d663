/*
 * Turns the kit's findings about a show folder into the two lists a watching window needs: errors
 * to show, and files that are absent.
 */
#include "app/player/player_watch.h"

#include "check/show_check.h"

namespace retrace::app {

host::WatchCheck check_watched_show(const std::string& folder) {
  kit::ShowFiles files;
  std::vector<kit::ShowFinding> findings;
  std::string error;
  // A folder that cannot be read gives that one error and names no missing files.
  if (!kit::read_show_folder(folder, files, findings, error)) return {{error}, {}};
  for (kit::ShowFinding& finding : kit::check_show(files)) findings.push_back(std::move(finding));
  host::WatchCheck check;
  for (const kit::ShowFinding& finding : findings) {
    if (finding.severity != kit::ShowFinding::Severity::error) continue;
    check.errors.push_back(kit::describe_show_finding(finding));
    const kit::ShowFile& file = files[static_cast<size_t>(finding.file)];
    // An unreadable file also has no bytes, yet it exists, so it is not counted as missing.
    if (!file.bytes && !file.unreadable) check.missing.push_back(show_file_name(finding.file));
  }
  return check;
}

}  // namespace retrace::app
