#pragma once
// The sample player's state: its variables and, directly behind them as in one memory block, the
// three 64 KB windows of sample_buffer.
#include <array>
#include <cstddef>
#include <cstdint>

#include "program/formats.h"

namespace retrace {

inline constexpr uint16_t sound_command_start = 1;
inline constexpr uint16_t sound_command_stop = 3;
inline constexpr size_t player_variables_size = 32;
// Where the player's block lies in the machine's address space, in 16-byte paragraphs.
inline constexpr uint16_t player_variables_paragraph = 0x3000;
inline constexpr uint16_t sample_buffer_paragraph = player_variables_paragraph + 2;
inline constexpr uint16_t window_paragraphs = 0x0FFF;  // windows lie 65520 bytes apart
inline constexpr uint16_t window_2_start = 40642;      // 9EC2h: where read 3 lands in window 2
inline constexpr uint16_t loop_start_position = 300;   // 12Ch
inline constexpr uint8_t drive_light_threshold = 200;

struct PlayerVariables {
  char file_name[7] = {'s', 'p', '.', 's', 'm', 'p', '\0'};
  uint8_t saved_speaker_bits = 0;
  uint16_t saved_timer_vector_segment = 0;
  uint16_t saved_timer_vector_offset = 0;
  uint16_t sample_position = 0;
  uint8_t window_index = 0;
  uint8_t playing = 0;  // 1 between a completed sound_start and sound_stop
  uint16_t window_base = 0;
  uint8_t saved_interrupt_mask = 0;
  uint8_t unused[13] = {};
};
static_assert(sizeof(PlayerVariables) == player_variables_size);

struct SamplePlayerState {
  PlayerVariables player_variables;
  std::array<uint8_t, sample_buffer_size> sample_buffer{};
};

}  // namespace retrace
