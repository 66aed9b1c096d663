/*
 * Decides where a show's data files come from and words the messages about them. The choice yields
 * a data source and its folder; the warnings and the failure text then ask that source which files
 * are absent or of another kind. Nothing here prints: the lines go back to the caller.
 */
#include "app/player/player_data.h"

#include <algorithm>

#include "app/common/builtin_show.h"
#include "check/show_check.h"
#include "files/foreign_file.h"

namespace retrace::app {

std::shared_ptr<platform::DataSource> choose_data_source(const std::string& data_folder,
                                                         bool builtin, std::string& folder,
                                                         std::string& note) {
  folder.clear();
  // Tested first, so the built-in show wins even when a data folder is given as well.
  if (builtin) return builtin_data_source();
  if (!data_folder.empty()) {
    folder = data_folder;
    return std::make_shared<platform::DirectoryDataSource>(data_folder);
  }
  const std::string current_folder = ".";
  auto here = std::make_shared<platform::DirectoryDataSource>(current_folder);
  // One of the files is enough to choose the current folder; the others may still be missing,
  // which explain_data_failure can list later.
  for (const char* name : show_file_names) {
    if (here->contains(name)) {
      folder = current_folder;
      return here;
    }
  }
  // The only branch that sets `note`, since here the built-in show plays without having been asked
  // for.
  note = "no show files in the current folder: playing the built-in show";
  return builtin_data_source();
}

std::vector<std::string> foreign_file_warnings(platform::DataSource& data,
                                               const std::string& folder) {
  std::vector<std::string> lines;
  const std::string check = "retrace-kit check " + (folder.empty() ? std::string(".") : folder);
  for (const files::ForeignShowFile& file : files::find_foreign_show_files(data, folder))
    lines.push_back(file.path + " " + file.wrong.what + "; see " + check);
  return lines;
}

std::string explain_data_failure(platform::DataSource& data, const std::string& message) {
  std::string missing;
  for (const char* name : show_file_names) {
    // rfind from position 0 tests for a prefix, so the file that the message already names is not
    // listed twice. If "cannot load sp.smp: why" comes while text1.cod is absent too, the line
    // gains "; also missing: text1.cod".
    if (!data.contains(name) && message.rfind("cannot load " + std::string(name) + ":", 0) != 0)
      missing += (missing.empty() ? "" : ", ") + std::string(name);
  }
  // Said on the failure's own line, ahead of any notes on the lines after it.
  const size_t line_end = std::min(message.find('\n'), message.size());
  std::string line = message.substr(0, line_end);
  if (!missing.empty()) line += "; also missing: " + missing;
  for (const files::ForeignShowFile& file : files::find_foreign_show_files(data, ""))
    line += "; " + file.path + " " + file.wrong.text();
  return line + message.substr(line_end);
}

}  // namespace retrace::app
