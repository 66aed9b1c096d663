#pragma once
// Small helpers shared by the platform's tests: a machine on either adapter and the register
// writes the program makes after setting mode 0Eh.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/bios/video_modes.h"
#include "platform/machine.h"

namespace retrace::test_support {

inline constexpr uint16_t video_segment = 0xA000;
inline constexpr uint16_t display_start_base = 32000;

inline std::unique_ptr<platform::Machine> make_machine(
    platform::AdapterKind kind, std::shared_ptr<platform::DataSource> data = nullptr) {
  platform::MachineConfig config;
  config.adapter = kind;
  config.data = std::move(data);
  return std::make_unique<platform::Machine>(std::move(config));
}

inline std::string adapter_name(platform::AdapterKind kind) {
  return kind == platform::AdapterKind::vga ? "vga" : "ega";
}

inline void write_crtc(platform::Machine& m, uint8_t index, uint8_t value) {
  m.out(platform::crtc_index_port, index);
  m.out(platform::crtc_data_port, value);
}

inline uint8_t read_crtc(platform::Machine& m, uint8_t index) {
  m.out(platform::crtc_index_port, index);
  return m.in(platform::crtc_data_port);
}

inline void write_start_address(platform::Machine& m, uint16_t start) {
  write_crtc(m, 0x0C, static_cast<uint8_t>(start >> 8));
  write_crtc(m, 0x0D, static_cast<uint8_t>(start));
}

// The split screen as the program sets it: rows of 160 bytes, line compare after display row 95
// with its bits 8 and 9 clear, and the upper area from offset 32000.
inline void set_up_split_screen(platform::Machine& m) {
  const bool vga = m.video().kind() == platform::AdapterKind::vga;
  write_crtc(m, 0x13, 0x50);
  write_crtc(m, 0x07, 0x01);
  if (vga) write_crtc(m, 0x09, static_cast<uint8_t>(read_crtc(m, 0x09) & ~0x40));
  write_crtc(m, 0x18, vga ? 0xBE : 0x5F);
  write_crtc(m, 0x0C, 0x7D);
}

// Palette registers 8..15 show plane 3 in white, whatever planes 0..2 hold.
inline void set_up_palette(platform::Machine& m) {
  for (uint8_t r = 8; r <= 15; ++r) m.bios().set_palette_register(r, 0x17);
}

inline void set_plane_enable(platform::Machine& m, uint8_t value) {
  m.bios().set_palette_register(platform::AttributeController::color_plane_enable_index, value);
}

// Mode 0Eh with the program's split screen and palette, start address latched as `start`.
inline std::unique_ptr<platform::Machine> program_screen(platform::AdapterKind kind,
                                                         uint16_t start) {
  auto m = make_machine(kind);
  m->bios().set_video_mode(platform::video_mode_graphics);
  set_up_split_screen(*m);
  set_up_palette(*m);
  set_plane_enable(*m, 0x0F);
  write_start_address(*m, start);
  m->advance_to_next_retrace();
  return m;
}

inline void set_map_mask(platform::Machine& m, uint8_t mask) {
  m.out(platform::sequencer_index_port, platform::Sequencer::map_mask_index);
  m.out(platform::sequencer_data_port, mask);
}

inline void set_write_mode(platform::Machine& m, uint8_t mode) {
  m.out(platform::graphics_index_port, platform::GraphicsController::mode_index);
  m.out(platform::graphics_data_port, mode);
}

}  // namespace retrace::test_support
