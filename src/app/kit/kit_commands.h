#pragma once
// The kit's subcommands, one file each. Every add_* function registers its subcommands on `app`;
// a subcommand's callback stores its exit status in `status` (done, or data_file when it refused
// its input or failed).
#include <CLI/CLI.hpp>
#include <string>
#include <vector>

#include "files/foreign_file.h"
#include "files/output_file.h"
#include "platform/exit_status.h"

namespace retrace::app {

void add_text_commands(CLI::App& app, ExitStatus& status);
void add_font_commands(CLI::App& app, ExitStatus& status);
void add_picture_commands(CLI::App& app, ExitStatus& status);
void add_sample_commands(CLI::App& app, ExitStatus& status);
void add_show_commands(CLI::App& app, ExitStatus& status);  // check
void add_palette_command(CLI::App& app, ExitStatus& status);
void add_preview_command(CLI::App& app, ExitStatus& status);

// export-builtin. It lives apart from the rest (export_builtin_command.cpp), since it needs the
// embedded show, and the show is made at build time by the kit without it (retrace-kit-core).
void add_export_builtin_command(CLI::App& app, ExitStatus& status);
// web: a show as one web page. Apart too: it needs the page embedded in the kit.
void add_web_page_command(CLI::App& app, ExitStatus& status);
// The line --version adds to say whether this kit carries the page.
std::string web_page_version_line();

// Checks a command's outputs against their kinds, one another and what the command reads, before
// it does any work (empty names are outputs not asked for): each fault is named, and the status
// becomes usage for mistakes on the command line (an output named as another kind, one file named
// twice, an output that is an input or a file of the show), else data_file (a target that cannot be
// written).
bool outputs_ready(const std::string& command, const std::vector<files::PlannedOutput>& outputs,
                   const files::CommandInputs& inputs, ExitStatus& status);

// Refuses an input that is plainly of another kind than the command reads, before any work:
// named with its kind and the command that converts it, and the status becomes data_file.
bool input_of_kind(const std::string& command, const std::string& path, files::InputKind kind,
                   ExitStatus& status);

using AddCommands = void (*)(CLI::App& app, ExitStatus& status);

// Runs the kit's command line with every command above but export-builtin, and with `extra`
// (may be null) on top; `version_line`, when given, is a second line of --version. Returns the
// exit status (usage for a usage error).
ExitStatus run_kit(int argc, char** argv, AddCommands extra, const std::string& version_line = {});

}  // namespace retrace::app
