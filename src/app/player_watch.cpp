#include "app/player_watch.h"

#include "kit/show_check.h"

namespace retrace::app {

std::vector<std::string> show_check_errors(const std::string& folder) {
  kit::ShowFiles files;
  std::vector<kit::ShowFinding> findings;
  std::string error;
  if (!kit::read_show_folder(folder, files, findings, error)) return {error};
  for (kit::ShowFinding& finding : kit::check_show(files)) findings.push_back(std::move(finding));
  std::vector<std::string> errors;
  for (const kit::ShowFinding& finding : findings) {
    if (finding.severity == kit::ShowFinding::Severity::error)
      errors.push_back(kit::describe_show_finding(finding));
  }
  return errors;
}

std::vector<std::string> missing_show_files(const std::string& folder) {
  kit::ShowFiles files;
  std::vector<kit::ShowFinding> findings;
  std::string error;
  if (!kit::read_show_folder(folder, files, findings, error)) return {};
  std::vector<std::string> missing;
  for (const kit::ShowFinding& finding : kit::check_show(files)) {
    const kit::ShowFile& file = files[static_cast<size_t>(finding.file)];
    if (finding.severity == kit::ShowFinding::Severity::error && !file.bytes && !file.unreadable)
      missing.push_back(kit::show_file_name(finding.file));
  }
  return missing;
}

}  // namespace retrace::app
