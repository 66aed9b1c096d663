#include "app/usage_error.h"

#include <cstdio>

namespace retrace::app {

std::string command_name(const CLI::App& app) {
  std::string name = app.get_name();
  const CLI::App* at = &app;
  for (bool deeper = true; deeper;) {
    deeper = false;
    for (const CLI::App* sub : at->get_subcommands()) {
      if (sub->parsed()) {
        name.append(" ").append(sub->get_name());
        at = sub;
        deeper = true;
        break;
      }
    }
  }
  return name;
}

int finish_parse_error(CLI::App& app, const CLI::ParseError& error) {
  if (error.get_exit_code() == 0) {
    // --help and --version; CLI11 prints them.
    app.exit(error);
    return 0;
  }
  const std::string name = command_name(app);
  std::fprintf(stderr, "%s: error: %s\n%s: run '%s --help' for the options\n", name.c_str(),
               error.what(), name.c_str(), name.c_str());
  return 2;
}

}  // namespace retrace::app
