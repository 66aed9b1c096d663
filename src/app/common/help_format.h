#pragma once
// --help as both programs lay it out: each value named as the program names it ("vga|ega", "N",
// "FILE.png"), the default at the end of the description, and every line wrapped to the terminal
// (80 columns when standard output is not one, as when the man pages are made from it).
#include <CLI/CLI.hpp>

namespace retrace::app {

// Set on a program's command line before its commands are added: they take it over.
void use_help_layout(CLI::App& app);

}  // namespace retrace::app
