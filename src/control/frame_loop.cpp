/*
 * Runs the show one frame per pass: part of the due letter, the wave line, then, after the
 * retrace, a new display start. A pause code keeps the wave line moving while the scroller stands
 * still. Neither loop leaves on Esc by itself; both rely on terminate not returning.
 */
#include "control/frame_loop.h"

#include "effects/big_scroller.h"
#include "effects/display_setup.h"
#include "effects/wave_line.h"
#include "sound/sample_player.h"

namespace retrace {

bool escape_pressed(Program& program) {
  return program.computer.in(platform::keyboard_data_port) == platform::scan_code_escape;
}

void shut_down(Program& program) {
  if (program.control.sound_enabled == 1) sound_command(program, sound_command_stop);
  program.computer.bios().set_video_mode(platform::video_mode_text);
  program.computer.dos().terminate(exit_code(ExitStatus::done));
}

void pause_loop(Program& program) {
  ControlState& control = program.control;
  for (control.pause_count = pause_frames; control.pause_count > 0; --control.pause_count) {
    draw_wave_line(program);
    build_wave_line(program);
    program.computer.wait_retrace_end();
    program.computer.bios().check_keystroke();  // its answer is not used
    if (escape_pressed(program)) shut_down(program);
  }
}

void frame_loop(Program& program) {
  ControlState& control = program.control;
  for (;;) {
    const uint8_t code = next_scroll_code(program);
    if (code == scroll_code_pause) {
      pause_loop(program);
      // next_scroll_code has already stepped past the pause code, so the next pass fetches what
      // follows it; scroll position and draw phase are unchanged.
      continue;
    }
    scroller_step(program, code);
    draw_wave_line(program);
    build_wave_line(program);
    // Phases 0 to 2 draw the letter's planes; phase 3 draws the reflection and advances the text,
    // so the code stays the same until then.
    if (++control.draw_phase >= draw_phases) control.draw_phase = 0;
    program.computer.enable_interrupts();
    program.computer.wait_retrace_end();
    write_display_start(program,
                        static_cast<uint16_t>(display_start_base + control.scroll_position));
    if (++control.scroll_position == scroll_positions) control.scroll_position = 0;
    if (escape_pressed(program)) shut_down(program);
  }
}

}  // namespace retrace
