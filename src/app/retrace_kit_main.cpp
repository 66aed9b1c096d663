// retrace-kit: makes and checks the five data files of a show, hands out the built-in one, and
// writes a show as one web page.
#include "app/kit_commands.h"

int main(int argc, char** argv) {
  return retrace::app::run_kit(
      argc, argv,
      [](CLI::App& app, int& status) {
        retrace::app::add_export_builtin_command(app, status);
        retrace::app::add_web_page_command(app, status);
      },
      retrace::app::web_page_version_line());
}
