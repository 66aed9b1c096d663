#pragma once
// The sequencer (index 3C4h, data 3C5h). The program uses only the Map Mask (index 2), which
// decides which of the four planes a CPU write reaches. The index stays selected between writes,
// so a program may select the Map Mask once and then write masks to 3C5h alone.
#include <array>
#include <cstdint>

namespace retrace::platform {

class Sequencer {
 public:
  static constexpr uint8_t map_mask_index = 2;

  void write_index(uint8_t value) { index_ = value & 0x07; }
  uint8_t index() const { return index_; }
  void write_data(uint8_t value);
  uint8_t read_data() const { return index_ < registers_.size() ? registers_[index_] : 0xFF; }

  uint8_t read_register(int index) const { return registers_[index]; }
  uint8_t map_mask() const { return registers_[map_mask_index] & 0x0F; }
  // A mode set's values; the index register is not part of a mode and stays as it is.
  void load_mode_registers(const std::array<uint8_t, 5>& values) { registers_ = values; }

 private:
  uint8_t index_ = 0;
  std::array<uint8_t, 5> registers_{0x03, 0x01, 0x0F, 0x00, 0x06};
};

}  // namespace retrace::platform
