/*
 * Sets up the command tree of retrace-kit, parses the arguments and turns the outcome into an exit
 * status; it also holds the two checks that commands make before they start work. Commands are
 * registered with a reference to the one status in run_kit, and the parse itself runs the chosen
 * command. When a check returns false it has already printed its messages and set that status, so
 * the caller only has to return.
 */
#include "app/common/help_format.h"
#include "app/common/usage_error.h"
#include "app/common/version.h"
#include "app/kit/kit_commands.h"
#include "app/kit/kit_messages.h"

#include "files/output_file.h"

namespace retrace::app {

bool outputs_ready(const std::string& command, const std::vector<files::PlannedOutput>& outputs,
                   const files::CommandInputs& inputs, ExitStatus& status) {
  // Empty paths are dropped here, so a command can list an optional output without testing it
  // first.
  std::vector<files::PlannedOutput> asked;
  for (const files::PlannedOutput& output : outputs)
    if (!output.path.empty()) asked.push_back(output);
  std::vector<std::string> errors;
  bool only_mistakes = false;
  if (files::check_outputs(asked, inputs, errors, only_mistakes)) return true;
  for (const std::string& error : errors) kit_error(command.c_str(), error);
  status = only_mistakes ? ExitStatus::usage : ExitStatus::data_file;
  return false;
}

bool input_of_kind(const std::string& command, const std::string& path, files::InputKind kind,
                   ExitStatus& status) {
  const auto wrong = files::wrong_kind_of_file(kind, path);
  if (!wrong) return true;
  kit_error(command.c_str(), *wrong);
  status = ExitStatus::data_file;
  return false;
}

ExitStatus run_kit(int argc, char** argv, AddCommands extra, const std::string& version_line) {
  files::open_closed_standard_streams();
  files::remove_temporaries_on_signals();
  CLI::App app{
      "retrace-kit: make, inspect and check the five data files of a show\n"
      "(font32.fnt, text1.cod, text2.cod, bild.pcm, sp.smp)",
      "retrace-kit"};
  use_help_layout(app);
  app.set_version_flag("--version", std::string("retrace-kit ") + version_text() +
                                        (version_line.empty() ? "" : "\n" + version_line));
  app.require_subcommand(1);
  ExitStatus status = ExitStatus::done;
  add_text_commands(app, status);
  add_font_commands(app, status);
  add_picture_commands(app, status);
  add_sample_commands(app, status);
  add_show_commands(app, status);
  add_palette_command(app, status);
  add_preview_command(app, status);
  if (extra) extra(app, status);
  try {
    // The chosen command's callback runs inside this call, so status is final once it returns.
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return finish_parse_error(app, e);
  }
  return status;
}

}  // namespace retrace::app
