#pragma once
// How both programs answer a command line they cannot take: one line in their own voice
// ("retrace: error: ...", "retrace-kit text encode: error: ...") and where to read more. --help
// and --version print to standard output as usual.
#include <CLI/CLI.hpp>
#include <string>
#include "platform/exit_status.h"

namespace retrace::app {

// The name messages start with: the program and the commands given ("retrace-kit text encode").
std::string command_name(const CLI::App& app);

// Prints what parsing ended with; returns the exit status (done for --help and --version, usage
// for a usage error).
ExitStatus finish_parse_error(CLI::App& app, const CLI::ParseError& error);

// A usage error found after parsing: the same two lines, and the status usage. `name` is what
// command_name gives.
ExitStatus usage_error(const std::string& name, const std::string& message);

}  // namespace retrace::app
