#pragma once
// The sample player: sp.smp played through the PC speaker, one sample per timer tick at divisor
// 72, in an endless loop over three 64 KB windows of sample_buffer; the drive A motor light on for
// every sample above 200. The player's variables stand directly in front of sample_buffer, as in
// one memory block, so that the loop point's window, 32 bytes below the buffer, lies inside it.
#include <array>
#include <cstddef>
#include <cstdint>

namespace retrace {

struct Program;

// The player's timer rate: channel 0's divisor; one sample per tick, 1193182 / 72 a second.
inline constexpr uint16_t tick_divisor = 72;
inline constexpr uint16_t sound_command_start = 1;
inline constexpr uint16_t sound_command_stop = 3;
inline constexpr size_t sample_buffer_size = 196576;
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

// The player's one entry: sound_command_start (1) starts, any other value stops.
void sound_command(Program& program, uint16_t command);
void sound_start(Program& program);
void sound_stop(Program& program);
void timer_tick(Program& program);
void window_switch(Program& program);

// The byte at window_base x 16 + sample_position, read from the player's block.
uint8_t sample_at(const SamplePlayerState& state, uint16_t window_base, uint16_t position);

}  // namespace retrace
