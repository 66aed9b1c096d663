#pragma once
// How both programs answer a command line they cannot take: one line in their own voice
// ("retrace: error: ...", "retrace-kit text encode: error: ...") and where to read more. --help
// and --version print to standard output as usual.
#include <CLI/CLI.hpp>
#include <string>

namespace retrace::app {

// The name messages start with: the program and the commands given ("retrace-kit text encode").
std::string command_name(const CLI::App& app);

// Prints what parsing ended with; returns the exit status (0 for --help and --version, 2 for a
// usage error).
int finish_parse_error(CLI::App& app, const CLI::ParseError& error);

// A usage error found after parsing: the same two lines, and the status 2. `name` is what
// command_name gives.
int usage_error(const std::string& name, const std::string& message);

}  // namespace retrace::app
