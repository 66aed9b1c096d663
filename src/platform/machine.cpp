#include "platform/machine.h"

#include <cstdio>

namespace retrace::platform {
namespace {
constexpr uint32_t video_memory_linear = 0xA0000;
constexpr uint32_t rom_linear = 0xF0000;
}  // namespace

Machine::Machine(MachineConfig config)
    : clock_(refresh_timing_of(config.adapter).dot_clock_hz),
      video_(config.adapter),
      timer_(clock_),
      speaker_(timer_),
      bios_(*this),
      dos_(*this, std::move(config.data)) {
  const RefreshTiming& timing = video_.timing();
  const uint64_t line = uint64_t{timing.dots_per_line} * clock_.units_per_dot();
  frame_period_ = line * timing.lines_per_frame;
  retrace_offset_ = line * timing.retrace_first_line;
  retrace_duration_ = line * timing.retrace_line_count;
  next_retrace_start_ = retrace_offset_;
  for (size_t i = 0; i < config.rom_font.size(); ++i) {
    rom_[Bios::rom_font_address.offset + i] = config.rom_font[i];
  }
  bios_.power_on();
}

void Machine::install_handler(FarPointer address, std::function<void()> handler,
                              bool bios_handler) {
  handlers_[address.linear()] = Handler{std::move(handler), bios_handler};
  resolved_.fill({});
}

// --- ports

void Machine::out(uint16_t port, uint8_t value) {
  const uint64_t now = clock_.now();
  if (service_depth_ == 0 && observer_) observer_->port_written(clock_.timer_clocks(), port, value);
  if (VideoAdapter::is_adapter_port(port)) {
    video_.write_port(port, value);
  } else if (port == timer_channel_0_port || port == timer_channel_2_port ||
             port == timer_mode_port) {
    speaker_.update(now);
    timer_.write_port(port, value, now);
    speaker_.update(now);
  } else if (port == system_control_port) {
    speaker_.write_port(value, now);
  } else if (port == interrupt_command_port || port == interrupt_mask_port) {
    pic_.write_port(port, value);
    // An unmasked line or an ended service lets a held request through at once.
    deliver_interrupts();
  } else if (port == floppy_output_port) {
    floppy_.write_port(value);
  }
}

uint8_t Machine::in(uint16_t port) {
  if (port == input_status_1_port) return video_.read_port(port, input_status_at(clock_.now()));
  if (VideoAdapter::is_adapter_port(port)) return video_.read_port(port, 0);
  if (port == keyboard_data_port) return keyboard_.read_port();
  if (port == system_control_port) return speaker_.read_port();
  if (port == interrupt_command_port || port == interrupt_mask_port) return pic_.read_port(port);
  if (port == floppy_output_port) return floppy_.value();
  return 0xFF;
}

uint8_t Machine::input_status_at(uint64_t time) const {
  // Only the vertical retrace bit is modelled: it is the one the program waits on.
  const uint64_t in_frame = time % frame_period_;
  const bool vertical_retrace =
      in_frame >= retrace_offset_ && in_frame < retrace_offset_ + retrace_duration_;
  return vertical_retrace ? input_status_vertical_retrace : 0;
}

// --- memory

uint8_t Machine::read_byte(FarPointer address) {
  const uint32_t linear = address.linear() & 0xFFFFF;
  if (linear < low_memory_.size()) return low_memory_[linear];
  if (linear >= video_memory_linear && linear < video_memory_linear + 0x10000) {
    return video_.read_memory(static_cast<uint16_t>(linear - video_memory_linear));
  }
  if (linear >= rom_linear) return rom_[linear - rom_linear];
  return 0xFF;
}

void Machine::write_byte(FarPointer address, uint8_t value) {
  const uint32_t linear = address.linear() & 0xFFFFF;
  if (linear < low_memory_.size()) {
    low_memory_[linear] = value;
  } else if (linear >= video_memory_linear && linear < video_memory_linear + 0x10000) {
    video_.write_memory(static_cast<uint16_t>(linear - video_memory_linear), value);
  }
}

uint16_t Machine::read_word(FarPointer address) {
  const uint8_t low = read_byte(address);
  const uint8_t high = read_byte({address.segment, static_cast<uint16_t>(address.offset + 1)});
  return static_cast<uint16_t>(high << 8 | low);
}

void Machine::write_word(FarPointer address, uint16_t value) {
  write_byte(address, static_cast<uint8_t>(value));
  write_byte({address.segment, static_cast<uint16_t>(address.offset + 1)},
             static_cast<uint8_t>(value >> 8));
}

// --- time and interrupts

void Machine::enable_interrupts() {
  interrupt_flag_ = true;
  deliver_interrupts();
}

void Machine::key_event(uint8_t scan_code) {
  keyboard_.receive(scan_code);
  pic_.raise(1);
  deliver_interrupts();
}

void Machine::deliver_interrupts() {
  // Handlers run with the flag clear, so a request raised inside one waits for its return.
  while (interrupt_flag_) {
    const std::optional<int> line = pic_.next_deliverable();
    if (!line) return;
    pic_.acknowledge(*line);
    dispatch_interrupt(static_cast<uint8_t>(interrupt_vector_base + *line));
  }
}

void Machine::dispatch_interrupt(uint8_t vector) {
  const uint16_t entry = static_cast<uint16_t>(vector * 4);
  const FarPointer target{read_word({0, static_cast<uint16_t>(entry + 2)}), read_word({0, entry})};
  ResolvedVector& resolved = resolved_[vector];
  if (!resolved.handler || resolved.linear != target.linear()) {
    const auto found = handlers_.find(target.linear());
    if (found == handlers_.end()) {
      char message[96];
      std::snprintf(message, sizeof message, "interrupt %02Xh jumps to %04X:%04X, where no code is",
                    vector, target.segment, target.offset);
      throw MachineStop{ExitStatus::host_fault, message};
    }
    resolved = {target.linear(), &found->second};
  }
  const Handler& handler = *resolved.handler;
  const bool saved_flag = interrupt_flag_;
  const int saved_depth = service_depth_;
  interrupt_flag_ = false;
  service_depth_ = handler.bios_handler ? 1 : 0;
  struct Restore {
    Machine& m;
    bool flag;
    int depth;
    ~Restore() {
      m.interrupt_flag_ = flag;
      m.service_depth_ = depth;
    }
  } restore{*this, saved_flag, saved_depth};
  handler.run();
}

void Machine::begin_retrace() {
  speaker_.update(clock_.now());
  if (observer_) observer_->retrace_began(*this);
  video_.begin_vertical_retrace();
  ++refresh_number_;
  next_retrace_start_ += frame_period_;
}

void Machine::advance_to(uint64_t time) {
  for (;;) {
    const uint64_t irq_due = timer_.next_channel_0_rise();
    const uint64_t next = std::min(irq_due, next_retrace_start_);
    if (next > time) break;
    clock_.set_now(std::max(clock_.now(), next));
    if (irq_due == next) {
      timer_.pass_channel_0_rise();
      pic_.raise(0);
      deliver_interrupts();
    } else {
      begin_retrace();
    }
  }
  if (time > clock_.now()) clock_.set_now(time);
}

uint64_t Machine::next_time_status_matches(uint8_t mask, uint8_t value) const {
  const uint64_t now = clock_.now();
  if ((input_status_at(now) & mask) == value) return now;
  // The other bits read 0 for ever, so only a wait on the retrace bit alone can end.
  const uint8_t changing = mask & input_status_vertical_retrace;
  if (changing == 0 || (value & ~changing) != 0)
    throw MachineStop{ExitStatus::host_fault,
                      "the program waits on a status bit that never changes"};
  const uint64_t frame_start = now - now % frame_period_;
  if (value) {  // the next start of retrace
    const uint64_t start = frame_start + retrace_offset_;
    return start > now ? start : start + frame_period_;
  }
  return frame_start + retrace_offset_ + retrace_duration_;  // the end of this retrace
}

void Machine::poll_port_until(uint16_t port, uint8_t mask, uint8_t value) {
  if (port != input_status_1_port) {
    // Only the beam changes by itself; anything else would wait for ever.
    throw MachineStop{ExitStatus::host_fault, "the program waits on a port that never changes"};
  }
  // Interrupt handlers may run while waiting but never move the beam, so one target suffices.
  const uint64_t target = next_time_status_matches(mask, value);
  advance_to(target);
  in(port);
}

void Machine::wait_retrace_end() {
  if (counting_frames_) {
    ++frame_number_;
    if (observer_) observer_->frame_wait_began(*this, frame_number_);
  }
  poll_port_until(input_status_1_port, input_status_vertical_retrace,
                  input_status_vertical_retrace);
  poll_port_until(input_status_1_port, input_status_vertical_retrace, 0);
}

}  // namespace retrace::platform
