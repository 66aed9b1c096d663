#pragma once
// The register sets the video BIOS programs for the two modes the program uses: 03h (80x25 text)
// and 0Eh (640x200, 16 colours, four planes), on VGA and on EGA.
#include <array>
#include <cstdint>

#include "platform/video/adapter_kind.h"
#include "platform/video/attribute_controller.h"
#include "platform/video/crt_controller.h"

namespace retrace::platform {

inline constexpr uint8_t video_mode_text = 0x03;
inline constexpr uint8_t video_mode_graphics = 0x0E;

struct VideoModeRegisters {
  std::array<uint8_t, 5> sequencer;
  CrtController::Registers crtc;
  AttributeController::Registers attributes;
  std::array<uint8_t, 9> graphics;
  bool graphics_mode;
};

// nullptr for a mode the BIOS does not offer here.
const VideoModeRegisters* video_mode_registers(AdapterKind kind, uint8_t mode);

}  // namespace retrace::platform
