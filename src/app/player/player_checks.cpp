/*
 * Turns the player's parsed arguments into the options of a show, and stops at the first value it
 * must refuse. The adapter is settled first, because the limits on frames and seconds are checked
 * against it. ROM font, typed keys and frame files are read by helpers that leave a message in
 * `error`. Options are filled in along the way, so `show` is complete only when the result is
 * ExitStatus::done.
 */
#include "app/player/player_checks.h"

#include <algorithm>
#include <tuple>

#include "app/common/run_limits.h"
#include "files/output_file.h"
#include "host/session/typed_keys.h"

namespace retrace::app {
namespace {

using host::FrameFile;

// "N:FILE" for --dump-vram and --screenshot.
bool parse_frame_file(const std::string& text, FrameFile& out) {
  // The first colon divides the text, so the file name may hold more of them: "12:a:b" is frame 12
  // and file "a:b".
  const size_t colon = text.find(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) return false;
  try {
    size_t used = 0;
    const unsigned long frame = std::stoul(text.substr(0, colon), &used);
    // stoul stops at the first character that is no digit, so "12x:f" uses 2 characters where the
    // colon is at 3 and is refused. The upper bound keeps the cast below from cutting the number
    // short.
    if (used != colon || frame == 0 || frame > UINT32_MAX) return false;
    out = {static_cast<uint32_t>(frame), text.substr(colon + 1)};
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool read_rom_font(const std::string& path, std::array<uint8_t, 1024>& font, std::string& error) {
  std::vector<uint8_t> bytes;
  if (!files::read_whole_file(path, bytes, error, 4096)) {
    error = "--rom-font: " + error;
    return false;
  }
  // Checked before the copy, which would overrun the font with a longer file and leave its end
  // unset with a shorter one.
  if (bytes.size() != font.size()) {
    error = "--rom-font: " + path + " holds " + std::to_string(bytes.size()) +
            " bytes; it must hold exactly 1024 (128 codes of 8 rows)";
    return false;
  }
  std::copy(bytes.begin(), bytes.end(), font.begin());
  return true;
}

// The frames of --dump-vram and --screenshot, each within the run and before its end.
bool read_frame_files(const PlayerArguments& arguments, host::ShowOptions& show,
                      std::string& error) {
  // Runs the same checks for both options, each with its own name for messages and its own list to
  // fill. Entries accepted before a refusal stay in that list.
  for (const auto& [list, name, target] :
       {std::tuple{&arguments.dumps, "--dump-vram", &show.observation.vram_dumps},
        std::tuple{&arguments.screenshots, "--screenshot", &show.observation.screenshots}}) {
    for (const std::string& text : *list) {
      FrameFile file;
      if (!parse_frame_file(text, file)) {
        error = std::string(name) + " takes N:FILE with a frame N >= 1, not '" + text + "'";
        return false;
      }
      if (std::string beyond = frame_beyond_run(name, file.frame, show.adapter); !beyond.empty()) {
        error = std::move(beyond);
        return false;
      }
      // The show ends in the --esc-after frame: a later frame would silently give no file.
      if (arguments.esc_after && file.frame > arguments.esc_after) {
        error = std::string(name) + " " + text + ": the show ends in frame " +
                std::to_string(arguments.esc_after) + " (--esc-after), before frame " +
                std::to_string(file.frame);
        return false;
      }
      target->push_back(file);
    }
  }
  return true;
}

}  // namespace

ExitStatus check_player_arguments(const PlayerArguments& arguments, host::ShowOptions& show,
                                  std::string& error) {
  // Must come before the limit checks and read_frame_files, which use show.adapter. Any name but
  // "ega" gives VGA.
  show.adapter =
      arguments.adapter == "ega" ? platform::AdapterKind::ega : platform::AdapterKind::vga;
  // A font that cannot be used is reported as a data file failure; the refusals further down are
  // usage errors.
  if (!arguments.rom_font_path.empty() &&
      !read_rom_font(arguments.rom_font_path, show.rom_font, error))
    return ExitStatus::data_file;
  if (!arguments.typed.empty()) {
    auto keys = host::parse_typed_keys(arguments.typed, error);
    if (!keys) return ExitStatus::usage;
    show.typed_keys = std::move(*keys);
  }
  // Each entry is a message, or empty when the value fits the run. Both are made before the loop,
  // and --esc-after is reported first if both are too long.
  for (std::string beyond : {frame_beyond_run("--esc-after", arguments.esc_after, show.adapter),
                             seconds_beyond_run("--seconds", arguments.seconds, show.adapter)}) {
    if (!beyond.empty()) {
      error = std::move(beyond);
      return ExitStatus::usage;
    }
  }
  // Zero stands for "not given" here and for the seconds below, and leaves the show's own default
  // in place.
  if (arguments.esc_after) show.esc_after = static_cast<uint32_t>(arguments.esc_after);
  if (arguments.seconds > 0) show.end_seconds = arguments.seconds;
  if (!read_frame_files(arguments, show, error)) return ExitStatus::usage;
  show.observation.trace_path = arguments.trace_path;
  show.observation.trace_ports_path = arguments.trace_ports_path;
  show.stats = arguments.stats;
  show.sound_model =
      arguments.sound_model == "raw" ? host::SoundModel::raw : host::SoundModel::speaker;
  show.record_audio_path = arguments.record_audio_path;
  show.record_path = arguments.record_path;
  show.record_scale = arguments.record_scale;
  if (arguments.headless && arguments.watch) {
    error = "--watch needs the window; leave out --headless";
    return ExitStatus::usage;
  }
  return ExitStatus::done;
}

}  // namespace retrace::app
