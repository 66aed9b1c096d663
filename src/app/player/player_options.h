#pragma once
// The player's command line: every option as it was given, and the table that reads them.
#include <CLI/CLI.hpp>
#include <cstdint>
#include <string>
#include <vector>

namespace retrace::app {

struct PlayerArguments {
  std::string data_folder;
  bool builtin = false;
  bool watch = false;
  std::string adapter = "vga";
  int scale = 0;
  bool fullscreen = false;
  std::string rom_font_path;
  std::string typed;
  std::string sound_model = "speaker";
  bool no_drive_lamp = false;
  std::string renderer = "auto";
  bool headless = false;
  uint64_t esc_after = 0;
  double seconds = 0;
  std::vector<std::string> dumps;        // N:FILE
  std::vector<std::string> screenshots;  // N:FILE.png
  std::string trace_path;
  std::string trace_ports_path;
  std::string record_path;
  int record_scale = 1;
  std::string record_audio_path;
  bool stats = false;
};

// What the player says of itself at the top of --help.
extern const char* const player_description;

// Sets up `app` (help, --version, the exit statuses) with every option, each read into
// `arguments`.
void add_player_options(CLI::App& app, PlayerArguments& arguments);

}  // namespace retrace::app
