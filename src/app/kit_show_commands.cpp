#include "app/kit_commands.h"

namespace retrace::app {

void add_show_commands(CLI::App&, int&) {}

}  // namespace retrace::app
