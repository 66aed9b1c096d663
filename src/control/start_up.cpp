/*
 * Brings the program from the sound question to the frame loop, which does not return. The answer,
 * kept in the control state, decides whether the sample player is started here and stopped at the
 * end. The data is loaded after the switch to graphics mode, because the picture is decoded
 * through video memory.
 */
#include "control/start_up.h"

#include <string_view>

#include "control/frame_loop.h"
#include "effects/big_scroller.h"
#include "effects/display_setup.h"
#include "effects/picture_loader.h"
#include "effects/wave_line.h"
#include "sound/sample_player.h"

namespace retrace {
namespace {

constexpr std::string_view sound_prompt = "SOUND(Y/N)?";

void ask_about_sound(Program& program) {
  platform::Bios& bios = program.computer.bios();
  for (char c : sound_prompt) bios.teletype_output(static_cast<uint8_t>(c), 0, 0);
  for (;;) {
    const uint8_t character = static_cast<uint8_t>(bios.read_keystroke());
    if (character == 'Y' || character == 'y') {
      program.control.sound_enabled = 1;
      return;
    }
    if (character == 'N' || character == 'n') {
      program.control.sound_enabled = 0;
      return;
    }
  }
}

}  // namespace

void initialise(Program& program) {
  build_wave_font(program);
  // Hides planes 0 to 2 while the picture loads.
  set_plane_enable(program, 0x08);
  load_picture(program, picture_plane_count, picture_plane_size, picture_read_length,
               picture_row_pitch);
  // Frames draw before they build, so the first one needs these cells; the font must be ready by
  // now.
  build_wave_line(program);
  set_up_split_screen(program);
  set_up_palette(program);
  load_scroller_files(program);
  load_wave_text(program);
}

void start_up(Program& program) {
  program.computer.install_handler(timer_tick_address, [&program] { timer_tick(program); });
  ask_about_sound(program);
  program.computer.bios().set_video_mode(platform::video_mode_graphics);
  initialise(program);
  if (program.control.sound_enabled == 1) sound_command(program, sound_command_start);
  frame_loop(program);
}

}  // namespace retrace
