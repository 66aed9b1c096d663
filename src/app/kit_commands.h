#pragma once
// The kit's subcommands, one file each. Every add_* function registers its subcommands on `app`;
// a subcommand's callback stores its exit status in `status` (0 done, 1 refused or failed).
#include <CLI/CLI.hpp>

namespace retrace::app {

void add_text_commands(CLI::App& app, int& status);
void add_font_commands(CLI::App& app, int& status);
void add_picture_commands(CLI::App& app, int& status);
void add_sample_commands(CLI::App& app, int& status);
void add_show_commands(CLI::App& app, int& status);  // check, export-builtin

}  // namespace retrace::app
