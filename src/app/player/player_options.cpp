/*
 * Builds the player's command line: the description for the top of --help, the exit statuses for
 * its foot, and the table of options. add_player_options only binds options to the fields of
 * PlayerArguments; the values arrive later, when the caller parses with the same app, so both
 * objects must live until then. CLI11 applies the checks, exclusions and needs attached here
 * during that parse and throws a parse error when one is broken. A field whose option is left out
 * keeps the default its struct gives it.
 */
#include "app/player/player_options.h"

#include "app/common/help_format.h"
#include "app/common/option_checks.h"
#include "app/common/version.h"

namespace retrace::app {
namespace {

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

// The extern declaration in the header gives this constant external linkage; without it a const at
// namespace scope would be private to this file, and main could not link to it.
const char* const player_description =
    "retrace: the intro, frame-exact, on an emulated EGA/VGA PC.\n"
    "Plays in a window; answer the SOUND(Y/N)? prompt with Y or N, and Esc ends the show.\n"
    "Keys in the window: Alt+Enter or F11 full screen, F12 screenshot.";

// Call it once for an app and before parsing: CLI11 throws when an option name is added a second
// time.
void add_player_options(CLI::App& app, PlayerArguments& arguments) {
  use_help_layout(app);
  // CLI11 ends a parse that meets --version or --help with an exception derived from its parse
  // error, so the caller's one handler serves these as well as real mistakes.
  app.set_version_flag("--version", std::string("retrace ") + version_text());
  app.footer(exit_status_help);
  // The pointer is kept because --builtin and --watch below are tied to this option.
  auto* data_option =
      app.add_option("--data", arguments.data_folder, "Folder with the five show files")
          ->check(existing_folder())
          ->type_name("DIR");
  // The exclusion holds in whichever order the two are given, so after a good parse a set builtin
  // means that no --data was named.
  app.add_flag("--builtin", arguments.builtin, "Play the built-in show")->excludes(data_option);
  // Since --watch without --data fails the parse, later code can take data_folder as the folder to
  // watch without asking again.
  app.add_flag("--watch", arguments.watch,
               "With --data, in the window: start the show again (with the same answer to the "
               "prompt) whenever one of the five files changes and the folder passes the kit's "
               "check; while the check fails, the last good show plays on with its messages in "
               "a bar over it, and a folder that cannot be played yet is waited for")
      ->needs(data_option);
  // capture_default_str copies the field's present value into the help text, so the default must
  // already be in the struct when this runs.
  choose_from(app.add_option("--adapter", arguments.adapter, "Display adapter to emulate"),
              {"vga", "ega"})
      ->capture_default_str();
  // The field starts at 0, outside the range 1 to 16, and CLI11 does not run validators on an
  // untouched default: 0 therefore stands for "as large as fits".
  app.add_option("--scale", arguments.scale,
                 "Window size as a multiple of 640x480, 1 to 16 (default: as large as fits)")
      ->transform(whole_number(1, 16))
      ->type_name("N");
  app.add_flag("--fullscreen", arguments.fullscreen, "Start in full screen");
  app.add_option("--rom-font", arguments.rom_font_path,
                 "1024-byte file of 8x8 character patterns (codes 0..127, 8 bytes each, top row "
                 "first, bit 7 leftmost) to use instead of the built-in ones")
      ->check(file_name())
      ->type_name("FILE");
  app.add_option("--type", arguments.typed,
                 "Keys typed before the show starts, one per character; <esc> is the Esc key")
      ->type_name("KEYS");
  choose_from(app.add_option("--sound-model", arguments.sound_model,
                             "How the speaker sounds: speaker (a small cone) or raw"),
              {"speaker", "raw"})
      ->capture_default_str();
  app.add_flag("--no-drive-lamp", arguments.no_drive_lamp, "Do not show the floppy drive's light");
  choose_from(
      app.add_option("--renderer", arguments.renderer,
                     "How the window draws: gpu (a renderer scales the picture), software (the "
                     "player scales it into the window's own pixels), or auto: software where the "
                     "renderer would be a software rasterizer, else gpu"),
      {"auto", "gpu", "software"})
      ->capture_default_str();
  app.add_flag("--headless", arguments.headless,
               "Run without a window or sound, as fast as possible");
  // With a lower bound of 1 and a default of 0, a frame of 0 can only mean that the option was not
  // given.
  app.add_option("--esc-after", arguments.esc_after,
                 "Press Esc from frame N's check on (the show ends in frame N)")
      ->transform(whole_number(1))
      ->type_name("N");
  app.add_option("--seconds", arguments.seconds,
                 "Press Esc from the first frame that reaches S seconds of the show's virtual "
                 "time (decimals allowed)")
      ->check(number_above(0))
      ->type_name("S");
  // Dumps and screenshots go into vectors, so one run can ask for several. The N:FILE texts are
  // stored as typed; nothing in this table splits them or checks the frame number.
  app.add_option("--dump-vram", arguments.dumps,
                 "The four bit planes (262144 bytes) when frame N's retrace wait begins")
      ->type_name("N:FILE");
  app.add_option("--screenshot", arguments.screenshots,
                 "The picture of the refresh that ends with frame N")
      ->type_name("N:FILE.png");
  app.add_option("--trace", arguments.trace_path, "One JSON line per frame")
      ->check(file_name())
      ->type_name("FILE.jsonl");
  app.add_option("--trace-ports", arguments.trace_ports_path,
                 "One line per port write: CLOCK PORT VALUE")
      ->check(file_name())
      ->type_name("FILE");
  // Kept so that --record-scale can require it.
  auto* record_option =
      app.add_option("--record", arguments.record_path,
                     "Record video with sound: FFV1 and FLAC in .mkv, H.264 and AAC in .mp4")
          ->check(file_name())
          ->type_name("FILE.mkv|FILE.mp4");
  // Only an option given on the command line triggers the need: the default scale of 1 passes
  // without --record, while --record-scale 2 alone is a parse error.
  app.add_option("--record-scale", arguments.record_scale,
                 "Enlarge recorded pictures N times, 1 to 8 (nearest neighbour, shown as 4:3). "
                 "A recording that would need more memory than the machine has available is "
                 "refused before the show starts, with the largest N that fits")
      ->transform(whole_number(1, 8))
      ->type_name("N")
      ->needs(record_option);
  app.add_option("--record-audio", arguments.record_audio_path, "Record the sound, 48 kHz")
      ->check(file_name())
      ->type_name("FILE.wav");
  app.add_flag("--stats", arguments.stats,
               "Print one JSON line of run statistics on standard error at exit");
}

}  // namespace retrace::app
