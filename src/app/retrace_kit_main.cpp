// retrace-kit: makes and checks the five data files of a show, and hands out the built-in one.
#include "app/kit_commands.h"

int main(int argc, char** argv) {
  return retrace::app::run_kit(argc, argv, retrace::app::add_export_builtin_command);
}
