/*
 * Carries out one run from arguments that are already checked: it picks the data source, tells the
 * user what was picked, plays the show in a window or headless, and reports how it ended on
 * standard error. Both hosts give back the same RunResult, so the explaining and printing
 * afterwards are shared.
 */
#include "app/player/player_run.h"

#include <cstdio>

#include "app/common/usage_error.h"
#include "app/player/player_data.h"
#include "app/player/player_watch.h"
#include "host/headless/headless_host.h"
#include "host/stop_signals.h"
#include "host/window/window_host.h"

namespace retrace::app {
namespace {

host::RunResult run_in_window(const PlayerArguments& arguments, const host::ShowOptions& show) {
  using host::PresentPath;
  // Whatever is neither gpu nor software falls to automatic, which is how "auto" gets there.
  const PresentPath path = arguments.renderer == "gpu"        ? PresentPath::gpu
                           : arguments.renderer == "software" ? PresentPath::software
                                                              : PresentPath::automatic;
  host::WatchOptions watching;
  if (arguments.watch) {
    watching.folder = arguments.data_folder;
    // The lambda holds its own copy of the folder name, so it does not depend on how long
    // arguments lives.
    watching.check = [folder = arguments.data_folder] { return check_watched_show(folder); };
  }
  return host::run_window(
      show, {arguments.scale, arguments.fullscreen, !arguments.no_drive_lamp, path}, watching);
}

}  // namespace

// A usage error is handed to usage_error, which also supplies the status to return; other statuses
// are printed here and returned unchanged.
ExitStatus player_error(ExitStatus status, const std::string& message) {
  if (status == ExitStatus::usage) return usage_error("retrace", message);
  std::fprintf(stderr, "retrace: error: %s\n", message.c_str());
  return status;
}

// The show is taken by value because its data source and inputs are filled in here.
ExitStatus run_player(const PlayerArguments& arguments, host::ShowOptions show) {
  std::string note;
  show.data =
      choose_data_source(arguments.data_folder, arguments.builtin, show.inputs.show_folder, note);
  if (!note.empty()) std::fprintf(stderr, "retrace: %s\n", note.c_str());
  if (!arguments.rom_font_path.empty()) {
    show.inputs.files.push_back(
        {arguments.rom_font_path, "the --rom-font file " + arguments.rom_font_path});
  }
  // The folder is looked over for foreign files only when no built-in show was asked for and
  // choosing the source left no note.
  if (!arguments.builtin && note.empty()) {
    for (const std::string& line : foreign_file_warnings(*show.data, arguments.data_folder))
      std::fprintf(stderr, "retrace: warning: %s\n", line.c_str());
  }

  host::install_stop_signals();
  host::RunResult result =
      arguments.headless ? host::run_headless(show) : run_in_window(arguments, show);
  // Only a data file failure gets its message rewritten, and the pointer is tested before it is
  // followed.
  if (result.status == ExitStatus::data_file && show.data)
    result.message = explain_data_failure(*show.data, result.message);
  host::print_messages(result, "retrace: ");
  return result.status;
}

}  // namespace retrace::app
