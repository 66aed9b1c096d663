/*
 * Programs the split between the moving upper area and the fixed lower one through the CRT
 * controller, and the palette through the BIOS. The split line depends on the adapter, told apart
 * by whether the BIOS changes BH.
 */
#include "effects/display_setup.h"

#include "program/program.h"

namespace retrace {
namespace {

using Crtc = platform::CrtController;

constexpr uint8_t overlay_palette_value = 0x17;  // white, for every pixel with plane 3 set
constexpr uint8_t ega_answer_marker = 0xAC;      // an EGA BIOS leaves BH as it was

void write_crtc(Program& program, uint8_t index, uint8_t value) {
  program.computer.out(platform::crtc_index_port, index);
  program.computer.out(platform::crtc_data_port, value);
}

}  // namespace

void set_plane_enable(Program& program, uint8_t mask) {
  program.computer.bios().set_palette_register(
      platform::AttributeController::color_plane_enable_index, mask);
}

void set_up_split_screen(Program& program) {
  uint8_t bh = ega_answer_marker;
  program.computer.bios().read_overscan_register(bh);
  const bool ega = bh == ega_answer_marker;

  write_crtc(program, Crtc::offset_index, 0x50);  // 160-byte rows
  // Bit 4, which is bit 8 of the line compare, is 0 here, so both split lines below lie under 256:
  // 95 on an EGA, 190 on a VGA, which scans each of the 200 rows twice.
  write_crtc(program, Crtc::overflow_index, 0x01);
  if (ega) {
    write_crtc(program, Crtc::line_compare_index, 0x5F);
  } else {
    program.computer.out(platform::crtc_index_port, Crtc::maximum_scan_line_index);
    const uint8_t maximum_scan_line = program.computer.in(platform::crtc_data_port);
    // Only bit 6 changes; writing a fixed value could lose the double scanning held in the same
    // register.
    program.computer.out(platform::crtc_data_port, maximum_scan_line & 0xBF);  // line compare bit 9
    write_crtc(program, Crtc::line_compare_index, 0xBE);
  }
  write_crtc(program, Crtc::start_address_high_index, display_start_base >> 8);
}

void set_up_palette(Program& program) {
  for (uint8_t index = 0x08; index <= 0x0F; ++index) {
    program.computer.bios().set_palette_register(index, overlay_palette_value);
  }
}

void write_display_start(Program& program, uint16_t start) {
  write_crtc(program, Crtc::start_address_high_index, static_cast<uint8_t>(start >> 8));
  write_crtc(program, Crtc::start_address_low_index, static_cast<uint8_t>(start));
}

}  // namespace retrace
