/*
 * Wraps single video memory accesses and the two port outputs that choose which planes a write
 * reaches, all through program.computer.
 */
#pragma once
// The program's plain moves to and from video memory (segment A000h).
#include <cstdint>

#include "program/program.h"

namespace retrace {

inline uint8_t read_video(Program& program, uint16_t offset) {
  return program.computer.read_byte({video_segment, offset});
}
inline void write_video(Program& program, uint16_t offset, uint8_t value) {
  program.computer.write_byte({video_segment, offset}, value);
}
inline void write_video_word(Program& program, uint16_t offset, uint16_t value) {
  program.computer.write_word({video_segment, offset}, value);
}
inline void select_map_mask(Program& program) {
  program.computer.out(platform::sequencer_index_port, platform::Sequencer::map_mask_index);
}
// The data port reaches whichever sequencer register the index port last chose, so select_map_mask
// has to come before this.
inline void write_map_mask(Program& program, uint8_t mask) {
  program.computer.out(platform::sequencer_data_port, mask);
}

}  // namespace retrace
