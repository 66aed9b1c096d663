// retrace-kit: makes and checks the five data files of a show, hands out the built-in one, and
// writes a show as one web page.
#include "app/kit/kit_commands.h"

int main(int argc, char** argv) {
  return retrace::exit_code(retrace::app::run_kit(
      argc, argv,
      [](CLI::App& app, retrace::ExitStatus& status) {
        retrace::app::add_export_builtin_command(app, status);
        retrace::app::add_web_page_command(app, status);
      },
      retrace::app::web_page_version_line()));
}
