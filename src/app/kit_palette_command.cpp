// retrace-kit palette: the eight colours as a file for paint programs.
#include <cstdio>
#include <memory>
#include <string>

#include "app/kit_commands.h"
#include "kit/palette_file.h"

namespace retrace::app {

void add_palette_command(CLI::App& app, int& status) {
  auto path = std::make_shared<std::string>();
  CLI::App* palette = app.add_subcommand(
      "palette",
      "Write the eight colours of the picture and the big letters as a palette file, to paint\n"
      "with exactly them:\n" +
          kit::palette_listing());
  palette
      ->add_option("OUT", *path,
                   "OUT.gpl: a palette file that paint programs load; OUT.png: eight 32x32 "
                   "swatches in a row, to pick the colours from")
      ->required();
  palette->callback([path, &status] {
    std::string error;
    if (!kit::write_palette_file(*path, error)) {
      std::fprintf(stderr, "retrace-kit palette: error: %s\n", error.c_str());
      status = 1;
      return;
    }
    std::printf("wrote %s: the eight colours\n", path->c_str());
    status = 0;
  });
}

}  // namespace retrace::app
