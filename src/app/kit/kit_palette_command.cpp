// retrace-kit palette: the eight colours as a file for paint programs.
#include <memory>
#include <string>

#include "app/common/option_checks.h"
#include "app/kit/kit_commands.h"
#include "app/kit/kit_messages.h"
#include "kit/palette_file.h"

namespace retrace::app {

void add_palette_command(CLI::App& app, ExitStatus& status) {
  // Shared because CLI11 stores the parsed name through a reference and the callback runs after
  // this function has returned; the callback's copy keeps the string alive.
  auto path = std::make_shared<std::string>();
  CLI::App* palette = app.add_subcommand(
      "palette",
      "Write the eight colours of the picture and the big letters as a palette file for paint "
      "programs");
  palette->footer("The eight colours, by value:\n" + kit::palette_listing());
  palette
      ->add_option("OUT", *path,
                   "OUT.gpl: a palette file that paint programs load; OUT.png: eight 32x32 "
                   "swatches in a row, to pick the colours from")
      ->required()
      ->check(file_name());
  palette->callback([path, &status] {
    // Either kind of file will do as the output. The inputs are empty because the command reads no
    // file, so there is no input_of_kind check either.
    if (!outputs_ready("palette", {{*path, {files::FileKind::gpl, files::FileKind::png}}}, {},
                       status))
      return;
    std::string error;
    // On failure the status is set before returning, so the wrote line appears only after a
    // successful write.
    if (!kit::write_palette_file(*path, error)) {
      kit_error("palette", error);
      status = ExitStatus::data_file;
      return;
    }
    kit_wrote("palette", *path, "the eight colours");
    status = ExitStatus::done;
  });
}

}  // namespace retrace::app
