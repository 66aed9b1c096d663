#pragma once
// A picture holds far fewer colours than pixels, and neighbouring pixels mostly share one: a
// colour's match, worked out once, is kept in a small table indexed by a hash of the colour and
// handed back while that colour holds its slot. Only the speed depends on the table.
#include <cstddef>
#include <cstdint>
#include <memory>

namespace retrace::kit {

template <typename Value>
class ColourMemo {
 public:
  // `match(rgb)` for the colour's low 24 bits, worked out only when the slot holds another.
  template <typename Match>
  const Value& get(uint32_t rgb, Match&& match) {
    rgb &= 0xFFFFFF;
    Slot& slot = *(slots_.get() + ((rgb * 2654435761u) >> (32 - slot_bits)));
    if (slot.colour != rgb) {
      slot.colour = rgb;
      slot.value = match(rgb);
    }
    return slot.value;
  }

 private:
  static constexpr int slot_bits = 12;
  static constexpr uint32_t no_colour = 0xFFFFFFFF;  // above every 24-bit colour
  struct Slot {
    uint32_t colour = no_colour;
    Value value{};
  };
  std::unique_ptr<Slot[]> slots_ = std::make_unique<Slot[]>(size_t{1} << slot_bits);
};

}  // namespace retrace::kit
