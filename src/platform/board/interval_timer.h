#pragma once
// The system timer (ports 40h..43h): channel 0, whose output's rising edge is IRQ 0, in mode 3
// (square wave) with a divisor of 1..65536 clocks; channel 2, which drives the speaker, in mode 0
// (writing a count drives the output low until that many clocks have passed, 0 meaning 65536) or
// high and idle otherwise. Channel 2's count runs only while its gate (port 61h bit 0) is high.
// Times are the virtual clock's units; a count starts on the next timer clock edge.
#include <cstdint>

#include "platform/virtual_clock.h"

namespace retrace::platform {

inline constexpr uint16_t timer_channel_0_port = 0x40;
inline constexpr uint16_t timer_channel_2_port = 0x42;
inline constexpr uint16_t timer_mode_port = 0x43;

class IntervalTimer {
 public:
  explicit IntervalTimer(const VirtualClock& clock);

  void write_port(uint16_t port, uint8_t value, uint64_t now);

  // Channel 0: the time of its output's next rising edge, and moving on past it.
  uint64_t next_channel_0_rise() const { return channel_0_next_rise_; }
  void pass_channel_0_rise() { channel_0_next_rise_ += channel_0_period_; }
  uint32_t channel_0_divisor() const { return channel_0_.count; }
  uint8_t channel_0_mode() const { return channel_0_.mode; }

  // Channel 2's output at `time` (at or after the last write).
  bool channel_2_output(uint64_t time) const;
  // When channel 2's output will next go high, or no_time if it will not by itself.
  uint64_t channel_2_next_rise() const;
  uint8_t channel_2_mode() const { return channel_2_.mode; }
  void set_channel_2_gate(bool high, uint64_t now);

  static constexpr uint64_t no_time = UINT64_MAX;

 private:
  struct Channel {
    uint8_t mode = 3;
    uint8_t access = 3;  // 1 low byte, 2 high byte, 3 low then high
    bool expecting_high = false;
    uint8_t low_byte = 0;
    uint32_t count = 65536;  // 1..65536
  };
  void load_count(int channel, uint32_t count, uint64_t now);

  const VirtualClock& clock_;
  Channel channel_0_, channel_2_;
  uint64_t channel_0_period_;
  uint64_t channel_0_next_rise_;
  // Channel 2 in mode 0: low from the count's start until channel_2_high_at_ (no_time while the
  // gate holds the count, with channel_2_remaining_ left to run).
  bool channel_2_counting_ = false;
  bool channel_2_gate_ = false;
  bool channel_2_idle_output_ = true;
  uint64_t channel_2_high_at_ = 0;
  uint64_t channel_2_remaining_ = 0;  // units left while the gate holds the count
};

}  // namespace retrace::platform
