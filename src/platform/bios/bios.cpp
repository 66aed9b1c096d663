#include "platform/bios/bios.h"

#include "platform/bios/keyboard_layout.h"
#include "platform/bios/video_modes.h"
#include "platform/board/interrupt_controller.h"
#include "platform/board/keyboard_controller.h"
#include "platform/machine.h"

namespace retrace::platform {
namespace {
constexpr int text_columns = 80;
constexpr int text_rows = 25;
constexpr uint8_t text_attribute = 0x07;  // light grey on black
}  // namespace

void Bios::power_on() {
  machine_.install_handler(
      timer_handler_address, [this] { on_timer_interrupt(); }, true);
  machine_.install_handler(
      keyboard_handler_address, [this] { on_keyboard_interrupt(); }, true);
  machine_.dos().set_interrupt_vector(0x08, timer_handler_address);
  machine_.dos().set_interrupt_vector(0x09, keyboard_handler_address);
  set_video_mode(video_mode_text);
}

void Bios::set_video_mode(uint8_t mode) {
  Machine::ServiceScope scope(machine_);
  VideoAdapter& video = machine_.video();
  const VideoModeRegisters* registers = video_mode_registers(video.kind(), mode & 0x7F);
  if (!registers) return;  // not a mode this BIOS offers: nothing changes
  mode_ = mode & 0x7F;
  video.sequencer().load_mode_registers(registers->sequencer);
  video.crtc().load_mode_registers(registers->crtc);
  video.attributes().load_mode_registers(registers->attributes);
  video.graphics().load_mode_registers(registers->graphics);
  if (registers->graphics_mode) {
    if (video.kind() == AdapterKind::vga) video.dac().load_200_line_colours();
    if (!(mode & 0x80)) video.memory().clear();
    machine_.graphics_mode_set();
  } else {
    if (video.kind() == AdapterKind::vga) video.dac().load_64_colour_table();
    video.character_patterns() = [this] {
      std::array<uint8_t, 1024> patterns{};
      for (size_t i = 0; i < patterns.size(); ++i) {
        patterns[i] = machine_.read_byte(
            {rom_font_address.segment, static_cast<uint16_t>(rom_font_address.offset + i)});
      }
      return patterns;
    }();
    if (!(mode & 0x80)) {
      video.memory().clear();
      for (int row = 0; row < text_rows; ++row)
        for (int column = 0; column < text_columns; ++column) write_text_cell(row, column, ' ');
    }
    machine_.text_mode_set();
  }
  move_cursor(0, 0);
}

void Bios::write_text_cell(int row, int column, uint8_t character) {
  auto& planes = machine_.video().memory().planes;
  const uint16_t offset = static_cast<uint16_t>(2 * (row * text_columns + column));
  planes[0][offset] = character;
  planes[1][offset] = text_attribute;
}

void Bios::move_cursor(int row, int column) {
  cursor_row_ = static_cast<uint8_t>(row);
  cursor_column_ = static_cast<uint8_t>(column);
  const uint16_t location = static_cast<uint16_t>(row * text_columns + column);
  CrtController& crtc = machine_.video().crtc();
  const uint8_t index = crtc.index();
  crtc.write_index(0x0E);
  crtc.write_data(static_cast<uint8_t>(location >> 8));
  crtc.write_index(0x0F);
  crtc.write_data(static_cast<uint8_t>(location));
  crtc.write_index(index);
}

void Bios::teletype_output(uint8_t character, uint8_t /*page*/, uint8_t /*colour*/) {
  Machine::ServiceScope scope(machine_);
  int row = cursor_row_;
  int column = cursor_column_;
  switch (character) {
    case '\r':
      column = 0;
      break;
    case '\n':
      ++row;
      break;
    case '\b':
      if (column > 0) --column;
      break;
    case 0x07:
      break;  // the bell is not sounded here
    default:
      // In graphics modes the cursor moves but nothing is drawn: the program prints only in text.
      if (!machine_.video().graphics_mode()) write_text_cell(row, column, character);
      if (++column == text_columns) {
        column = 0;
        ++row;
      }
  }
  if (row == text_rows) {
    // Scroll the text up by one row; in a graphics mode the planes hold pixels, not cells.
    if (!machine_.video().graphics_mode()) {
      auto& planes = machine_.video().memory().planes;
      for (int i = 0; i < 2 * text_columns * (text_rows - 1); i += 2) {
        planes[0][i] = planes[0][i + 2 * text_columns];
        planes[1][i] = planes[1][i + 2 * text_columns];
      }
      for (int c = 0; c < text_columns; ++c) write_text_cell(text_rows - 1, c, ' ');
    }
    row = text_rows - 1;
  }
  move_cursor(row, column);
}

void Bios::set_palette_register(uint8_t index, uint8_t value) {
  Machine::ServiceScope scope(machine_);
  if (index <= 0x14) machine_.video().attributes().set_register(index, value);
}

void Bios::read_overscan_register(uint8_t& bh) {
  Machine::ServiceScope scope(machine_);
  // Only a VGA BIOS knows this function; an EGA's returns with BH as it was.
  if (machine_.video().kind() == AdapterKind::vga) {
    bh = machine_.video().attributes().reg(AttributeController::overscan_index);
  }
}

uint16_t Bios::read_keystroke() {
  Machine::ServiceScope scope(machine_);
  machine_.enable_interrupts();
  while (buffer_.empty()) {
    // Only the host can press a key; with nobody watching, the wait would never end.
    MachineObserver* observer = machine_.observer();
    if (!observer)
      throw MachineStop{ExitStatus::usage, "the program waits for a key and no key can come"};
    observer->keystroke_awaited(machine_);
    if (buffer_.empty()) machine_.advance_to_next_retrace();
  }
  const uint16_t key = buffer_.front();
  buffer_.pop_front();
  return key;
}

std::optional<uint16_t> Bios::check_keystroke() {
  Machine::ServiceScope scope(machine_);
  machine_.enable_interrupts();
  if (buffer_.empty()) return std::nullopt;
  return buffer_.front();
}

bool Bios::push_key(uint16_t key) {
  if (buffer_.size() >= keyboard_buffer_capacity) return false;
  buffer_.push_back(key);
  return true;
}

void Bios::on_timer_interrupt() {
  const uint32_t ticks =
      machine_.read_word(tick_count_address) | uint32_t{machine_.read_word({0x0040, 0x006E})} << 16;
  const uint32_t next = ticks + 1;
  machine_.write_word(tick_count_address, static_cast<uint16_t>(next));
  machine_.write_word({0x0040, 0x006E}, static_cast<uint16_t>(next >> 16));
  machine_.out(interrupt_command_port, 0x20);
}

void Bios::on_keyboard_interrupt() {
  const uint8_t code = machine_.in(keyboard_data_port);
  const uint8_t make = code & static_cast<uint8_t>(~break_code_bit);
  const bool released = code & break_code_bit;
  if (make == scan_code_left_shift || make == scan_code_right_shift) {
    shift_down_ = !released;
  } else if (!released) {
    const uint8_t character = character_for_scan_code(make, shift_down_);
    push_key(static_cast<uint16_t>(make << 8 | character));
  }
  machine_.out(interrupt_command_port, 0x20);
}

}  // namespace retrace::platform
