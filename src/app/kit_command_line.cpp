/*
 * Builds the retrace-kit command line, lets each add_* function register its subcommands, and
 * parses. The chosen subcommand's callback does the work during the parse and leaves its result in
 * the shared status, which becomes the return value.
 */
#include "app/kit_commands.h"

namespace retrace::app {

int run_kit(int argc, char** argv, AddCommands extra) {
  CLI::App app{
      "retrace-kit: make, inspect and check the five data files of a show\n"
      "(font32.fnt, text1.cod, text2.cod, bild.pcm, sp.smp)",
      "retrace-kit"};
  app.require_subcommand(1);
  int status = 0;
  add_text_commands(app, status);
  add_font_commands(app, status);
  add_picture_commands(app, status);
  add_sample_commands(app, status);
  add_show_commands(app, status);
  add_palette_command(app, status);
  add_preview_command(app, status);
  // An empty `extra` adds nothing.
  if (extra) extra(app, status);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // CLI11 reports a request for help as a ParseError too, with code 0; every other parse error
    // becomes 2, apart from a subcommand's own 1.
    const int code = app.exit(e);
    return code == 0 ? 0 : 2;
  }
  return status;
}

}  // namespace retrace::app
