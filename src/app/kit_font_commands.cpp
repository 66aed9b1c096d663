/*
 * An add_font_commands that registers no subcommand and leaves status alone.
 */
#include "app/kit_commands.h"

namespace retrace::app {

void add_font_commands(CLI::App&, int&) {}

}  // namespace retrace::app
