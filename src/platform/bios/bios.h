#pragma once
// The BIOS services the program calls (video INT 10h, keyboard INT 16h), the BIOS's own handlers
// for the timer and keyboard interrupts, its keyboard buffer, and the character patterns in its
// ROM. A service changes only what it is for: the mode set loads the mode's register values into
// the devices but leaves their index registers where the program put them.
#include <cstdint>
#include <deque>
#include <optional>

#include "platform/bios/rom_font.h"
#include "platform/far_pointer.h"

namespace retrace::platform {

class Machine;

class Bios {
 public:
  static constexpr FarPointer rom_font_address{0xF000, 0xFA6E};
  static constexpr FarPointer timer_handler_address{0xF000, 0xFEA5};
  static constexpr FarPointer keyboard_handler_address{0xF000, 0xE987};
  static constexpr FarPointer tick_count_address{0x0040, 0x006C};
  static constexpr size_t keyboard_buffer_capacity = 15;

  explicit Bios(Machine& machine) : machine_(machine) {}
  // Leaves the machine as DOS leaves it for a program: text mode 03h, cleared, cursor top left.
  void power_on();

  // INT 10h
  void set_video_mode(uint8_t mode);                                      // AH=00h
  void teletype_output(uint8_t character, uint8_t page, uint8_t colour);  // AH=0Eh
  void set_palette_register(uint8_t index, uint8_t value);                // AX=1000h
  void read_overscan_register(uint8_t& bh);                               // AX=1008h
  uint8_t video_mode() const { return mode_; }
  uint8_t cursor_row() const { return cursor_row_; }
  uint8_t cursor_column() const { return cursor_column_; }

  // INT 16h: a key is its scan code in the high byte and its character in the low byte.
  uint16_t read_keystroke();                  // AH=00h
  std::optional<uint16_t> check_keystroke();  // AH=01h

  // The keyboard buffer, also filled directly with keys typed before the program starts.
  bool push_key(uint16_t key);
  size_t keys_buffered() const { return buffer_.size(); }

 private:
  void on_timer_interrupt();
  void on_keyboard_interrupt();
  void write_text_cell(int row, int column, uint8_t character);
  void move_cursor(int row, int column);

  Machine& machine_;
  uint8_t mode_ = 0x03;
  uint8_t cursor_row_ = 0;
  uint8_t cursor_column_ = 0;
  bool shift_down_ = false;
  std::deque<uint16_t> buffer_;
};

}  // namespace retrace::platform
