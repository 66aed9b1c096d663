// retrace: plays the show, in a window or headless.
#include <CLI/CLI.hpp>

#include "app/common/usage_error.h"
#include "app/player/player_checks.h"
#include "app/player/player_options.h"
#include "app/player/player_run.h"
#include "files/output_file.h"

int main(int argc, char** argv) {
  using namespace retrace;
  // Done before anything else can open a file: on POSIX a new file takes the lowest free
  // descriptor, which could be that of a closed standard stream.
  files::open_closed_standard_streams();
  CLI::App app{app::player_description, "retrace"};
  app::PlayerArguments arguments;
  app::add_player_options(app, arguments);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return exit_code(app::finish_parse_error(app, e));
  }

  host::ShowOptions show;
  std::string error;
  // Any status but done stops the run here, before a data source is chosen or a window opened.
  if (const ExitStatus refused = app::check_player_arguments(arguments, show, error);
      refused != ExitStatus::done)
    return exit_code(app::player_error(refused, error));

  return exit_code(app::run_player(arguments, std::move(show)));
}
