/*
 * Keeps each running channel as the time its output goes high, rather than ticking through the
 * count. Port writes set a channel's mode and byte order and then assemble a count, which
 * load_count turns into such a time. Channel 2's time is taken away and set anew as its gate stops
 * and restarts the count, while channel 0 simply repeats with its period.
 */
#include "platform/board/interval_timer.h"

namespace retrace::platform {

// Channel 0 runs with the full 65536 divisor before anything is written. channel_0_period_ must
// stay declared before channel_0_next_rise_, which is initialised from it.
IntervalTimer::IntervalTimer(const VirtualClock& clock)
    : clock_(clock),
      channel_0_period_(clock.units_from_timer_clocks(65536)),
      channel_0_next_rise_(channel_0_period_) {}

void IntervalTimer::write_port(uint16_t port, uint8_t value, uint64_t now) {
  if (port == timer_mode_port) {
    // For instance, 36h selects channel 0 with access 3 and mode 3, and B0h selects channel 2 with
    // access 3 and mode 0.
    const int selected = value >> 6;
    const uint8_t access = (value >> 4) & 0x03;
    if (access == 0 || selected == 1 || selected == 3) return;  // latch commands, channel 1
    Channel& channel = selected == 0 ? channel_0_ : channel_2_;
    channel.access = access;
    channel.mode = (value >> 1) & 0x07;
    // A count left half written is dropped, so the next byte of a low-then-high pair is taken as
    // the low one.
    channel.expecting_high = false;
    if (selected == 2) {
      // A mode 0 control word sets the output low at once; the count that follows starts it.
      channel_2_counting_ = false;
      channel_2_idle_output_ = channel.mode != 0;
    }
    return;
  }
  if (port != timer_channel_0_port && port != timer_channel_2_port) return;
  const int selected = port == timer_channel_0_port ? 0 : 2;
  Channel& channel = selected == 0 ? channel_0_ : channel_2_;
  uint32_t count;
  if (channel.access == 3) {
    if (!channel.expecting_high) {
      channel.low_byte = value;
      channel.expecting_high = true;
      if (selected == 2 && channel.mode == 0) {
        channel_2_counting_ = false;  // the first byte of a count stops it and drives it low
        channel_2_idle_output_ = false;
      }
      return;
    }
    channel.expecting_high = false;
    count = uint32_t{channel.low_byte} | uint32_t{value} << 8;
  } else if (channel.access == 1) {
    count = value;
  } else {
    count = uint32_t{value} << 8;
  }
  // Bytes A9h then 04h make 04A9h, or 1193 clocks; 00h twice makes 0, which counts as 65536.
  load_count(selected, count == 0 ? 65536 : count, now);
}

void IntervalTimer::load_count(int channel, uint32_t count, uint64_t now) {
  const uint64_t start = clock_.next_timer_clock_edge(now);
  if (channel == 0) {
    channel_0_.count = count;
    channel_0_period_ = clock_.units_from_timer_clocks(count);
    // The rise that was pending under the old divisor is dropped; the next comes one full new
    // period after the start edge.
    channel_0_next_rise_ = start + channel_0_period_;
    return;
  }
  channel_2_.count = count;
  if (channel_2_.mode != 0) return;
  channel_2_counting_ = true;
  channel_2_idle_output_ = false;
  const uint64_t duration = clock_.units_from_timer_clocks(count);
  if (channel_2_gate_) {
    channel_2_high_at_ = start + duration;
  } else {
    channel_2_high_at_ = no_time;
    channel_2_remaining_ = duration;
  }
}

bool IntervalTimer::channel_2_output(uint64_t time) const {
  if (!channel_2_counting_) return channel_2_idle_output_;
  return channel_2_high_at_ != no_time && time >= channel_2_high_at_;
}

// Once the count has ended this time lies in the past, so callers must compare it with the
// present.
uint64_t IntervalTimer::channel_2_next_rise() const {
  return channel_2_counting_ ? channel_2_high_at_ : no_time;
}

void IntervalTimer::set_channel_2_gate(bool high, uint64_t now) {
  if (high == channel_2_gate_) return;
  channel_2_gate_ = high;
  if (!channel_2_counting_) return;
  // A count that has already ended is not paused, so its output stays high. With the end due at
  // 1000, a gate closed at 400 leaves 600 to run, and reopening it at 900 moves the end to 1500.
  if (!high && channel_2_high_at_ != no_time && now < channel_2_high_at_) {
    channel_2_remaining_ = channel_2_high_at_ - now;
    channel_2_high_at_ = no_time;
  } else if (high && channel_2_high_at_ == no_time) {
    channel_2_high_at_ = now + channel_2_remaining_;
  }
}

}  // namespace retrace::platform
