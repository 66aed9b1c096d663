#pragma once
// The sample player: sp.smp played through the PC speaker, one sample per timer tick at divisor
// 72, in an endless loop over three 64 KB windows of sample_buffer; the drive A motor light on for
// every sample above 200. The player's variables stand directly in front of sample_buffer, as in
// one memory block, so that the loop point's window, 32 bytes below the buffer, lies inside it.
#include <cstdint>

#include "program/program.h"

namespace retrace {

// The player's one entry: sound_command_start (1) starts, any other value stops.
void sound_command(Program& program, uint16_t command);
void sound_start(Program& program);
void sound_stop(Program& program);
void timer_tick(Program& program);
void window_switch(Program& program);

// The byte at window_base x 16 + sample_position, read from the player's block.
uint8_t sample_at(const SamplePlayerState& state, uint16_t window_base, uint16_t position);

}  // namespace retrace
