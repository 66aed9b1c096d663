// retrace-kit check: the five files of a show folder against their formats' limits.
#include <cstdio>
#include <memory>
#include <string>

#include "app/common/option_checks.h"
#include "app/kit/kit_commands.h"
#include "app/kit/kit_messages.h"
#include "check/show_check.h"

namespace retrace::app {

namespace {

// Checks a show folder, prints what it finds and sums it up in the exit status. Findings from
// reading the folder and from checking the files' contents go into one list, which is printed in
// order and counted.
ExitStatus run_check(const std::string& folder) {
  kit::ShowFiles files;
  std::vector<kit::ShowFinding> findings;
  std::string error;
  // A false result ends the check at once, before any collected finding is printed.
  if (!kit::read_show_folder(folder, files, findings, error)) {
    kit_error("check", error);
    return ExitStatus::data_file;
  }
  // Appended behind the findings from reading, so those come first in the output.
  for (kit::ShowFinding& finding : kit::check_show(files)) findings.push_back(std::move(finding));
  size_t errors = 0;
  for (const kit::ShowFinding& finding : findings) {
    if (finding.severity == kit::ShowFinding::Severity::error) ++errors;
    kit_say("check", kit::describe_show_finding(finding));
  }
  // Whatever is not an error counts as a warning: 5 findings with 2 errors give "2 errors, 3
  // warnings".
  const size_t warnings = findings.size() - errors;
  if (findings.empty()) {
    kit_say("check", folder + ": the five files are fine");
  } else {
    kit_say("check", folder + ": " + std::to_string(errors) +
                         (errors == 1 ? " error, " : " errors, ") + std::to_string(warnings) +
                         (warnings == 1 ? " warning" : " warnings"));
  }
  return errors ? ExitStatus::data_file : ExitStatus::done;
}

}  // namespace

void add_show_commands(CLI::App& app, ExitStatus& status) {
  auto folder = std::make_shared<std::string>();
  CLI::App* check = app.add_subcommand(
      "check", "Check the five files of a show folder against their formats' limits");
  check->footer(
      "Each of font32.fnt, text1.cod, text2.cod, bild.pcm and sp.smp is read as the player reads "
      "it (names match whatever their case) and checked against its format's limits and, for "
      "the texts, the layout rules. One line per finding, an error or a warning; the exit "
      "status is 1 when there is any error, 0 when there are only warnings or none.");
  check->add_option("DIR", *folder, "the show folder")->required()->check(file_name());
  // No output check is needed, as the command only reads.
  check->callback([folder, &status] { status = run_check(*folder); });
}

}  // namespace retrace::app
