/*
 * Loads the sample file through DOS, takes over the timer interrupt and turns each tick's byte
 * into a pulse length on timer channel 2. sound_start fills the buffer, saves the old mask, vector
 * and speaker bits in player_variables and sets playing last; sound_stop puts them back, and only
 * when playing is set. Between the two, timer_tick advances sample_position, lets window_switch
 * move the window when the position wraps, and reads the byte through sample_at.
 */
#include "sound/sample_player.h"

#include <cstring>
#include <span>

#include "program/program.h"

namespace retrace {
namespace {

constexpr uint16_t read_size = 65535;
constexpr uint8_t timer_channel_0_mode_3 = 0x36;
constexpr uint8_t timer_channel_2_mode_0 = 0xB0;
constexpr uint8_t only_timer_interrupt = 0xFE;
constexpr uint8_t speaker_on_bits = 0x03;
constexpr uint8_t end_of_interrupt = 0x20;
constexpr uint8_t timer_vector = platform::interrupt_vector_base;  // IRQ 0
constexpr uint16_t timer_vector_entry = timer_vector * 4;

constexpr uint32_t block_linear = uint32_t{player_variables_paragraph} * 16;

// The part of sample_buffer from window `paragraph`:`offset` to the buffer's end: a DOS read into
// a window never writes beyond it, so a long file's surplus is dropped.
std::span<uint8_t> window_target(SamplePlayerState& state, uint16_t paragraph, uint16_t offset) {
  const uint32_t linear = uint32_t{paragraph} * 16 + offset;
  // An address below the buffer wraps round to a huge unsigned value, so the one size check turns
  // away both ends.
  const uint32_t start = linear - uint32_t{sample_buffer_paragraph} * 16;
  if (start >= state.sample_buffer.size()) return {};
  return std::span<uint8_t>(state.sample_buffer).subspan(start);
}

}  // namespace

// Treats the variables and sample_buffer as one stretch of memory from block_linear on; an address
// before or behind it yields 0.
uint8_t sample_at(const SamplePlayerState& state, uint16_t window_base, uint16_t position) {
  const uint32_t linear = uint32_t{window_base} * 16 + position;
  if (linear < block_linear) return 0;
  const uint32_t index = linear - block_linear;
  if (index < player_variables_size) {
    uint8_t bytes[player_variables_size];
    std::memcpy(bytes, &state.player_variables, sizeof bytes);
    return bytes[index];
  }
  // At the loop point, position 300 in the window 32 bytes lower gives buffer index 268.
  const uint32_t in_buffer = index - player_variables_size;
  return in_buffer < state.sample_buffer.size() ? state.sample_buffer[in_buffer] : 0;
}

void sound_command(Program& program, uint16_t command) {
  if (command == sound_command_start) {
    sound_start(program);
  } else {
    sound_stop(program);
  }
}

void sound_start(Program& program) {
  platform::Computer& computer = program.computer;
  SamplePlayerState& state = program.player;
  PlayerVariables& v = state.player_variables;
  v.window_base = sample_buffer_paragraph;
  v.saved_interrupt_mask = computer.in(platform::interrupt_mask_port);

  const platform::DosResult opened = computer.dos().open_file(v.file_name, 0);
  // A failed open or read returns before any port or vector is written, so playing and the timer
  // stay as they were.
  if (opened.carry) return;
  const uint16_t handle = opened.value;
  const uint16_t targets[3][2] = {
      {v.window_base, 0},
      {static_cast<uint16_t>(v.window_base + window_paragraphs), 0},
      {static_cast<uint16_t>(v.window_base + 2 * window_paragraphs), window_2_start}};
  for (const auto& target : targets) {
    if (computer.dos()
            .read_file(handle, read_size, window_target(state, target[0], target[1]))
            .carry)
      return;
  }

  computer.disable_interrupts();
  const platform::FarPointer old_handler = computer.dos().get_interrupt_vector(timer_vector);
  v.saved_timer_vector_segment = old_handler.segment;
  v.saved_timer_vector_offset = old_handler.offset;
  computer.disable_interrupts();
  computer.dos().set_interrupt_vector(timer_vector, timer_tick_address);
  computer.disable_interrupts();
  // timer_tick steps before it reads, so the first byte played is the one at position 1.
  v.sample_position = 0;
  computer.out(platform::timer_mode_port, timer_channel_0_mode_3);
  // The mode byte asks for low byte, then high byte: 72 goes out as 72 and 0, about 16572 ticks a
  // second from the 1193182 Hz clock.
  computer.out(platform::timer_channel_0_port, static_cast<uint8_t>(tick_divisor));
  computer.out(platform::timer_channel_0_port, static_cast<uint8_t>(tick_divisor >> 8));
  computer.disable_interrupts();
  v.saved_speaker_bits = computer.in(platform::system_control_port);
  computer.out(platform::system_control_port,
               static_cast<uint8_t>(computer.in(platform::system_control_port) | speaker_on_bits));
  computer.out(platform::interrupt_mask_port, only_timer_interrupt);
  computer.out(platform::timer_mode_port, timer_channel_2_mode_0);
  computer.disable_interrupts();
  v.playing = 1;
}

void sound_stop(Program& program) {
  platform::Computer& computer = program.computer;
  PlayerVariables& v = program.player.player_variables;
  if (!v.playing) return;
  computer.out(platform::interrupt_mask_port, v.saved_interrupt_mask);
  computer.disable_interrupts();
  // The real-mode vector table holds the offset first and the segment two bytes on; with
  // interrupts off, no tick finds half an address.
  computer.write_word({0, timer_vector_entry}, v.saved_timer_vector_offset);
  computer.write_word({0, timer_vector_entry + 2}, v.saved_timer_vector_segment);
  computer.out(platform::system_control_port, v.saved_speaker_bits);
  computer.out(platform::timer_mode_port, timer_channel_0_mode_3);
  // A count of 0 means 65536, the BIOS rate of about 18.2 ticks a second.
  computer.out(platform::timer_channel_0_port, 0x00);
  computer.out(platform::timer_channel_0_port, 0x00);
  v.playing = 0;
  computer.enable_interrupts();
}

void window_switch(Program& program) {
  PlayerVariables& v = program.player.player_variables;
  v.sample_position = 0;
  ++v.window_index;
  v.window_base = static_cast<uint16_t>(v.window_base + window_paragraphs);
  if (v.window_index == 3) {
    // The loop point: window 0 again, but 32 bytes lower, from position 300.
    v.window_index = 0;
    v.window_base = player_variables_paragraph;
    v.sample_position = loop_start_position;
  } else if (v.window_index == 2) {
    v.sample_position = window_2_start;
  }
}

void timer_tick(Program& program) {
  platform::Computer& computer = program.computer;
  PlayerVariables& v = program.player.player_variables;
  ++v.sample_position;
  // The 16-bit position goes from 65535 to 0 at a window's end; the switch must come before the
  // read, since it changes both base and position.
  if (v.sample_position == 0) window_switch(program);
  const uint8_t sample = sample_at(program.player, v.window_base, v.sample_position);
  // In mode 0 the count sets how long the output stays low: 255 gives 63, which still runs out
  // within a tick of 72 clocks.
  computer.out(platform::timer_channel_2_port, static_cast<uint8_t>(sample >> 2));
  computer.out(platform::timer_channel_2_port, 0x00);
  computer.out(platform::floppy_output_port,
               sample > drive_light_threshold ? platform::floppy_motor_a : 0x00);
  // Until this is sent, the interrupt controller holds back further timer interrupts.
  computer.out(platform::interrupt_command_port, end_of_interrupt);
}

}  // namespace retrace
