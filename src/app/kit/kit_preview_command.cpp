// retrace-kit preview: the screen exactly as the player shows it at one frame.
#include <cstdio>
#include <memory>
#include <string>

#include "app/common/option_checks.h"
#include "app/common/run_limits.h"
#include "app/common/usage_error.h"
#include "app/kit/kit_commands.h"
#include "app/kit/kit_messages.h"
#include "files/foreign_file.h"
#include "files/png_io.h"
#include "host/preview/show_preview.h"
#include "host/session/typed_keys.h"

namespace retrace::app {
namespace {

// Past this many frames (about 4.8 minutes of show) the search for the reveal gives up.
constexpr uint32_t reveal_search_frames = 20000;

// Filled by the option parser and read twice: by the callback, which checks the frame against the
// run's limit, and by run_preview.
struct PreviewArguments {
  std::string folder;
  std::string output;
  // Zero is free to mean the default because --frame accepts only numbers from 1 on. The callback
  // checks the full 64-bit value before run_preview narrows it to 32 bits.
  uint64_t frame = 0;  // 0: the first frame after the reveal
  std::string adapter = "vga";
};

// Reports and returns the status in one step, so that run_preview can leave with a single return
// statement.
ExitStatus fail(const std::string& message) {
  kit_error("preview", message);
  return ExitStatus::data_file;
}

// Anything other than "ega" gives VGA, which is enough because the option accepts only the two
// names. The frame check and the run both use this, so they agree on the adapter.
platform::AdapterKind adapter_of(const PreviewArguments& args) {
  return args.adapter == "ega" ? platform::AdapterKind::ega : platform::AdapterKind::vga;
}

ExitStatus run_preview(const PreviewArguments& args) {
  host::SessionOptions options;
  options.adapter = adapter_of(args);
  options.data = std::make_shared<platform::DirectoryDataSource>(args.folder);
  const auto foreign = files::find_foreign_show_files(*options.data, args.folder);
  // Lists each foreign file before giving up, so the user can put them all right in one go. The
  // player is not started when there is one.
  for (const files::ForeignShowFile& file : foreign)
    kit_error("preview", file.path + " " + file.wrong.text());
  if (!foreign.empty()) return ExitStatus::data_file;
  std::string error;
  // The dereference relies on the fixed key "n" being accepted by the parser.
  options.typed_keys = *host::parse_typed_keys("n", error);  // sound off

  platform::Picture screen;
  host::RunResult ended;
  // Gives the number of the frame shown, or nothing. A request for frame 0 starts the search for
  // the reveal, bounded by reveal_search_frames.
  const auto shown = host::preview_frame(options, static_cast<uint32_t>(args.frame),
                                         reveal_search_frames, screen, ended);
  if (!shown) {
    // Tested first because a show that ended with a failure carries its own message, which
    // explains more than the missing frame does.
    if (ended.status != ExitStatus::done) {
      return fail("the show ends before " +
                  (args.frame ? "frame " + std::to_string(args.frame) : "its picture shows") +
                  ": " + ended.message);
    }
    // The show ended normally, but before the requested frame.
    if (args.frame) {
      return fail("the show ends before frame " + std::to_string(args.frame) + "; nothing written");
    }
    // Only the search for the reveal gets here, since a requested frame has returned above.
    return fail("the picture never shows in the first " + std::to_string(reveal_search_frames) +
                " frames (does text2.cod hold a {reveal} from character 20 on?); give a frame "
                "with --frame N");
  }
  if (!files::write_png(args.output, screen, error)) return fail(error);
  // The frame really shown, which matters when none was asked for: if the reveal is found at frame
  // 1300, the message names 1300 and adds that it is the first with the picture.
  const uint32_t frame = *shown;
  kit_wrote("preview", args.output,
            "the screen at frame " + std::to_string(frame) +
                (args.frame == 0 ? ", the first in which the picture shows" : ""));
  return ExitStatus::done;
}

}  // namespace

void add_preview_command(CLI::App& app, ExitStatus& status) {
  auto args = std::make_shared<PreviewArguments>();
  CLI::App* preview = app.add_subcommand(
      "preview",
      "Write the screen exactly as the player shows it at one frame of the show in DIR: the "
      "player's own code runs headless with the sound off, so the picture, the strip at the "
      "bottom, the wave line and the big letters are all there as they will be seen.");
  preview->add_option("DIR", args->folder, "the show folder")->required()->check(existing_folder());
  preview->add_option("OUT.png", args->output, "the screenshot to write")
      ->required()
      ->check(file_name());
  preview
      ->add_option("--frame", args->frame,
                   "the frame to show, counted from the mode set as --screenshot counts "
                   "(default: the first frame in which the picture shows)")
      ->transform(whole_number(1))
      ->type_name("N");
  choose_from(preview->add_option("--adapter", args->adapter, "display adapter to emulate"),
              {"vga", "ega"})
      ->capture_default_str();
  preview->callback([args, &status] {
    // Comes before the output is checked and before the show is loaded. A frame beyond the run is
    // a usage error, unlike the data_file failures of run_preview.
    const std::string beyond = frame_beyond_run("--frame", args->frame, adapter_of(*args));
    if (!beyond.empty()) {
      status = usage_error("retrace-kit preview", beyond);
      return;
    }
    // The input is a whole folder, so the list of input files stays empty. There is no
    // input_of_kind call here; run_preview looks for foreign files itself.
    if (outputs_ready("preview", {{args->output, {files::FileKind::png}}}, {{}, args->folder},
                      status))
      status = run_preview(*args);
  });
}

}  // namespace retrace::app
