// retrace: plays the show, in a window or headless.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>

#include "app/help_format.h"
#include "app/option_checks.h"
#include "app/player_data.h"
#include "app/player_watch.h"
#include "app/run_limits.h"
#include "app/usage_error.h"
#include "app/version.h"
#include "files/output_file.h"
#include "host/headless_host.h"
#include "host/stop_signals.h"
#include "host/window/window_host.h"

namespace {

using retrace::host::FrameFile;

// "N:FILE" for --dump-vram and --screenshot.
bool parse_frame_file(const std::string& text, FrameFile& out) {
  const size_t colon = text.find(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) return false;
  try {
    size_t used = 0;
    const unsigned long frame = std::stoul(text.substr(0, colon), &used);
    if (used != colon || frame == 0 || frame > UINT32_MAX) return false;
    out = {static_cast<uint32_t>(frame), text.substr(colon + 1)};
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

int fail(int status, const std::string& message) {
  if (status == 2) return retrace::app::usage_error("retrace", message);
  std::fprintf(stderr, "retrace: error: %s\n", message.c_str());
  return status;
}

// What a run's exit statuses mean, in --help and the man page.
const char* const exit_status_help =
    "Exit status:\n"
    "  0    the show ended (Esc, --esc-after, --seconds, or the window closed)\n"
    "  1    a data file (or the --rom-font file) cannot be used; the message names it\n"
    "  2    a usage error: an unknown option or output kind, an output onto a file the run "
    "reads, a value out of range, a recording too large for the memory available\n"
    "  3    a fault of the host: no display, an output that cannot be written\n"
    "  128+n  stopped by signal n, with every output finished (a signal that was ignored when "
    "the player started, as under nohup, stays ignored)\n"
    "The outputs are put in place once the show's first picture is taken: a run that ends "
    "before it (at the prompt, on a data file) leaves the old files as they were.";

}  // namespace

int main(int argc, char** argv) {
  retrace::files::open_closed_standard_streams();
  CLI::App app{
      "retrace: the intro, frame-exact, on an emulated EGA/VGA PC.\n"
      "Plays in a window; answer the SOUND(Y/N)? prompt with Y or N, and Esc ends the show.\n"
      "Keys in the window: Alt+Enter or F11 full screen, F12 screenshot.",
      "retrace"};
  retrace::app::use_help_layout(app);
  app.set_version_flag("--version", std::string("retrace ") + retrace::app::version_text());
  std::string data_folder, adapter = "vga", rom_font_path, typed, sound_model = "speaker";
  std::string renderer = "auto";
  std::string trace_path, trace_ports_path, record_path, record_audio_path;
  std::vector<std::string> dumps, screenshots;
  bool builtin = false, fullscreen = false, no_drive_lamp = false, headless = false, stats = false;
  bool watch = false;
  int scale = 0;
  int record_scale = 1;
  uint64_t esc_after = 0;
  double seconds = 0;

  app.footer(exit_status_help);
  auto* data_option = app.add_option("--data", data_folder, "Folder with the five show files")
                          ->check(retrace::app::existing_folder())
                          ->type_name("DIR");
  app.add_flag("--builtin", builtin, "Play the built-in show")->excludes(data_option);
  app.add_flag("--watch", watch,
               "With --data, in the window: start the show again (with the same answer to the "
               "prompt) whenever one of the five files changes and the folder passes the kit's "
               "check; while the check fails, the last good show plays on with its messages in "
               "a bar over it, and a folder that cannot be played yet is waited for")
      ->needs(data_option);
  retrace::app::choose_from(app.add_option("--adapter", adapter, "Display adapter to emulate"),
                            {"vga", "ega"})
      ->capture_default_str();
  app.add_option("--scale", scale,
                 "Window size as a multiple of 640x480, 1 to 16 (default: as large as fits)")
      ->transform(retrace::app::whole_number(1, 16))
      ->type_name("N");
  app.add_flag("--fullscreen", fullscreen, "Start in full screen");
  app.add_option("--rom-font", rom_font_path,
                 "1024-byte file of 8x8 character patterns (codes 0..127, 8 bytes each, top row "
                 "first, bit 7 leftmost) to use instead of the built-in ones")
      ->check(retrace::app::file_name())
      ->type_name("FILE");
  app.add_option("--type", typed,
                 "Keys typed before the show starts, one per character; <esc> is the Esc key")
      ->type_name("KEYS");
  retrace::app::choose_from(app.add_option("--sound-model", sound_model,
                                           "How the speaker sounds: speaker (a small cone) or raw"),
                            {"speaker", "raw"})
      ->capture_default_str();
  app.add_flag("--no-drive-lamp", no_drive_lamp, "Do not show the floppy drive's light");
  retrace::app::choose_from(
      app.add_option("--renderer", renderer,
                     "How the window draws: gpu (a renderer scales the picture), software (the "
                     "player scales it into the window's own pixels), or auto: software where the "
                     "renderer would be a software rasterizer, else gpu"),
      {"auto", "gpu", "software"})
      ->capture_default_str();
  app.add_flag("--headless", headless, "Run without a window or sound, as fast as possible");
  app.add_option("--esc-after", esc_after,
                 "Press Esc from frame N's check on (the show ends in frame N)")
      ->transform(retrace::app::whole_number(1))
      ->type_name("N");
  app.add_option("--seconds", seconds,
                 "Press Esc from the first frame that reaches S seconds of the show's virtual "
                 "time (decimals allowed)")
      ->check(retrace::app::number_above(0))
      ->type_name("S");
  app.add_option("--dump-vram", dumps,
                 "The four bit planes (262144 bytes) when frame N's retrace wait begins")
      ->type_name("N:FILE");
  app.add_option("--screenshot", screenshots, "The picture of the refresh that ends with frame N")
      ->type_name("N:FILE.png");
  app.add_option("--trace", trace_path, "One JSON line per frame")
      ->check(retrace::app::file_name())
      ->type_name("FILE.jsonl");
  app.add_option("--trace-ports", trace_ports_path, "One line per port write: CLOCK PORT VALUE")
      ->check(retrace::app::file_name())
      ->type_name("FILE");
  auto* record_option =
      app.add_option("--record", record_path,
                     "Record video with sound: FFV1 and FLAC in .mkv, H.264 and AAC in .mp4")
          ->check(retrace::app::file_name())
          ->type_name("FILE.mkv|FILE.mp4");
  app.add_option("--record-scale", record_scale,
                 "Enlarge recorded pictures N times, 1 to 8 (nearest neighbour, shown as 4:3). "
                 "A recording that would need more memory than the machine has available is "
                 "refused before the show starts, with the largest N that fits")
      ->transform(retrace::app::whole_number(1, 8))
      ->type_name("N")
      ->needs(record_option);
  app.add_option("--record-audio", record_audio_path, "Record the sound, 48 kHz")
      ->check(retrace::app::file_name())
      ->type_name("FILE.wav");
  app.add_flag("--stats", stats, "Print one JSON line of run statistics on standard error at exit");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return retrace::app::finish_parse_error(app, e);
  }
  retrace::host::ShowOptions show;
  show.adapter =
      adapter == "ega" ? retrace::platform::AdapterKind::ega : retrace::platform::AdapterKind::vga;
  if (!rom_font_path.empty()) {
    std::vector<uint8_t> bytes;
    std::string error;
    if (!retrace::files::read_whole_file(rom_font_path, bytes, error, 4096))
      return fail(1, "--rom-font: " + error);
    if (bytes.size() != show.rom_font.size()) {
      return fail(1, "--rom-font: " + rom_font_path + " holds " + std::to_string(bytes.size()) +
                         " bytes; it must hold exactly 1024 (128 codes of 8 rows)");
    }
    std::copy(bytes.begin(), bytes.end(), show.rom_font.begin());
  }
  if (!typed.empty()) {
    std::string error;
    auto keys = retrace::host::parse_typed_keys(typed, error);
    if (!keys) return fail(2, error);
    show.typed_keys = std::move(*keys);
  }
  for (const std::string& beyond :
       {retrace::app::frame_beyond_run("--esc-after", esc_after, show.adapter),
        retrace::app::seconds_beyond_run("--seconds", seconds, show.adapter)}) {
    if (!beyond.empty()) return fail(2, beyond);
  }
  if (esc_after) show.esc_after = static_cast<uint32_t>(esc_after);
  if (seconds > 0) show.end_seconds = seconds;
  for (const auto& [list, name, target] :
       {std::tuple{&dumps, "--dump-vram", &show.observation.vram_dumps},
        std::tuple{&screenshots, "--screenshot", &show.observation.screenshots}}) {
    for (const std::string& text : *list) {
      FrameFile file;
      if (!parse_frame_file(text, file))
        return fail(2, std::string(name) + " takes N:FILE with a frame N >= 1, not '" + text + "'");
      if (const std::string beyond = retrace::app::frame_beyond_run(name, file.frame, show.adapter);
          !beyond.empty())
        return fail(2, beyond);
      // The show ends in the --esc-after frame: a later frame would silently give no file.
      if (esc_after && file.frame > esc_after) {
        return fail(2, std::string(name) + " " + text + ": the show ends in frame " +
                           std::to_string(esc_after) + " (--esc-after), before frame " +
                           std::to_string(file.frame));
      }
      target->push_back(file);
    }
  }
  show.observation.trace_path = trace_path;
  show.observation.trace_ports_path = trace_ports_path;
  show.stats = stats;
  show.sound_model =
      sound_model == "raw" ? retrace::host::SoundModel::raw : retrace::host::SoundModel::speaker;
  show.record_audio_path = record_audio_path;
  show.record_path = record_path;
  show.record_scale = record_scale;

  std::string note;
  show.data = retrace::app::choose_data_source(data_folder, builtin, show.inputs.show_folder, note);
  if (!note.empty()) std::fprintf(stderr, "retrace: %s\n", note.c_str());
  if (!rom_font_path.empty())
    show.inputs.files.push_back({rom_font_path, "the --rom-font file " + rom_font_path});
  if (!builtin && note.empty()) {
    for (const std::string& line : retrace::app::foreign_file_warnings(*show.data, data_folder))
      std::fprintf(stderr, "retrace: warning: %s\n", line.c_str());
  }

  retrace::host::install_stop_signals();
  retrace::host::RunResult result;
  if (headless) {
    if (watch) return fail(2, "--watch needs the window; leave out --headless");
    result = retrace::host::run_headless(show);
  } else {
    using retrace::host::PresentPath;
    const PresentPath path = renderer == "gpu"        ? PresentPath::gpu
                             : renderer == "software" ? PresentPath::software
                                                      : PresentPath::automatic;
    retrace::host::WatchOptions watching;
    if (watch) {
      watching.folder = data_folder;
      watching.check = [data_folder] { return retrace::app::check_watched_show(data_folder); };
    }
    result = retrace::host::run_window(show, {scale, fullscreen, !no_drive_lamp, path}, watching);
  }
  if (result.status == retrace::exit_status_data_file_error && show.data) {
    result.message = retrace::app::explain_data_failure(*show.data, result.message);
  }
  retrace::host::print_messages(result, "retrace: ");
  return result.status;
}
