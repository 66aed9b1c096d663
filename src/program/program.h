#pragma once
// The program: the state records of every part of the show and the computer it runs on. Each
// routine works on these fixed records and calls the platform's operations; nothing here knows
// of the host.
#include <cstdint>

#include "platform/bios/video_modes.h"
#include "platform/computer.h"
#include "platform/exit_status.h"
#include "program/picture_loader_state.h"
#include "program/sample_player_state.h"
#include "program/scroller_state.h"
#include "program/wave_line_state.h"

namespace retrace {

inline constexpr uint16_t display_start_base = 32000;  // the scroll area: memory row 200
inline constexpr uint16_t scroll_positions = 160;
inline constexpr uint8_t draw_phases = 5;
inline constexpr uint16_t pause_frames = 240;

struct ControlState {
  uint8_t sound_enabled = 0;
  uint16_t scroll_position = 0;
  uint8_t draw_phase = 3;
  uint16_t pause_count = 0;  // 240 down to 1 within a pause, 0 outside one
};

struct Program {
  explicit Program(platform::Machine& machine) : computer(machine) {}

  platform::Computer computer;
  ControlState control;
  PictureLoaderState picture;
  ScrollerState scroller;
  WaveLineState wave;
  SamplePlayerState player;
};

// Video memory as the program addresses it.
inline constexpr uint16_t video_segment = 0xA000;

// The program's code segment, where its interrupt handler lives.
inline constexpr platform::FarPointer timer_tick_address{0x1000, 0x0200};

}  // namespace retrace
