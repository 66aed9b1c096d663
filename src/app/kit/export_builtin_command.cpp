// retrace-kit export-builtin: writes the built-in show's five files, a start for one's own show.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/common/builtin_show.h"
#include "app/common/option_checks.h"
#include "app/kit/kit_commands.h"
#include "app/kit/kit_messages.h"
#include "files/output_file.h"
#include "platform/dos/data_source.h"

namespace retrace::app {

namespace {

namespace fs = std::filesystem;

struct ExportArguments {
  std::string folder;
  bool force = false;
};

void report(const std::string& message) {
  kit_error("export-builtin", message);
}

// The name of the folder's entry that the player would take for `name` (case does not matter),
// or "" when there is none.
std::string entry_answering_to(const std::string& folder, const std::string& name) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    const std::string candidate = entry.path().filename().string();
    if (platform::dos_name_key(candidate) == platform::dos_name_key(name)) return candidate;
  }
  return "";
}

ExitStatus run_export(const ExportArguments& arguments) {
  std::error_code ec;
  fs::create_directories(arguments.folder, ec);
  if (!fs::is_directory(arguments.folder, ec)) {
    report("cannot make the folder " + arguments.folder +
           (ec ? ": " + ec.message() : ": something else has that name"));
    return ExitStatus::data_file;
  }
  const std::vector<BuiltinFile> files = builtin_show_files();
  // Every file is checked before any is written, so a refusal leaves the folder as it was.
  std::vector<std::string> targets;
  std::string taken;
  for (const BuiltinFile& file : files) {
    const std::string existing = entry_answering_to(arguments.folder, file.name);
    if (!existing.empty() && fs::is_directory(fs::path(arguments.folder) / existing, ec)) {
      report((fs::path(arguments.folder) / existing).string() + " is a folder; move it away first");
      return ExitStatus::data_file;
    }
    if (!existing.empty()) taken += (taken.empty() ? "" : ", ") + existing;
    // Overwriting keeps the name already there, so the folder never holds two that answer to one.
    targets.push_back((fs::path(arguments.folder) / (existing.empty() ? file.name : existing)));
  }
  if (!taken.empty() && !arguments.force) {
    report(arguments.folder + " already holds " + taken +
           "; pass --force to overwrite, or choose another folder");
    return ExitStatus::data_file;
  }
  // Links among the folder's files would make two of them one.
  std::vector<files::PlannedOutput> planned;
  for (const std::string& target : targets) planned.push_back({target, {}});
  ExitStatus status = ExitStatus::done;
  if (!outputs_ready("export-builtin", planned, {}, status)) return status;
  // All five or none: each is written whole to its temporary first, and only when all five are
  // on the disk are they put in place. A full disk leaves the folder as it was.
  std::vector<std::unique_ptr<files::OutputFile>> outputs;
  for (size_t i = 0; i < files.size(); ++i) {
    std::string error;
    outputs.push_back(std::make_unique<files::OutputFile>(targets[i]));
    if (!outputs.back()->open(error) || !outputs.back()->write(files[i].bytes, error) ||
        !outputs.back()->flush(error)) {
      report(error + "; nothing was written");
      return ExitStatus::data_file;
    }
  }
  for (size_t i = 0; i < files.size(); ++i) {
    std::string error;
    if (!outputs[i]->commit(error)) {
      report(error);
      return ExitStatus::data_file;
    }
    kit_wrote("export-builtin", targets[i], std::to_string(files[i].bytes.size()) + " bytes");
  }
  return ExitStatus::done;
}

}  // namespace

void add_export_builtin_command(CLI::App& app, ExitStatus& status) {
  auto arguments = std::make_shared<ExportArguments>();
  CLI::App* command = app.add_subcommand(
      "export-builtin", "Write the built-in show's five files into a folder, a start for your own");
  command->footer(
      "The folder is made if it is missing; show files already in it are left alone unless "
      "--force is given. Decode the texts, the picture and the sample, change them, encode them "
      "again, check the folder and play it with `retrace --data DIR`.");
  command->add_option("DIR", arguments->folder, "the folder to write into")
      ->required()
      ->check(file_name());
  command->add_flag("--force", arguments->force, "overwrite show files already in the folder");
  command->callback([arguments, &status] { status = run_export(*arguments); });
}

}  // namespace retrace::app
