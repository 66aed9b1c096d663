// retrace-kit-core: the kit without export-builtin, and so without the built-in show. The build
// makes the built-in show's five files with it.
#include "app/kit/kit_commands.h"

int main(int argc, char** argv) {
  return retrace::exit_code(retrace::app::run_kit(argc, argv, nullptr));
}
