#pragma once
// The emulated PC: one virtual clock, the port map, the memory map and the devices. Time moves
// only where the program waits (polling Input Status #1 for the retrace, the BIOS keystroke wait);
// timer interrupts fall due on the way and are delivered, in order, to the handler that the
// interrupt vector table names, while the interrupt flag and the interrupt controller let them.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "platform/bios/bios.h"
#include "platform/board/floppy_register.h"
#include "platform/board/interrupt_controller.h"
#include "platform/board/interval_timer.h"
#include "platform/board/keyboard_controller.h"
#include "platform/board/speaker_gate.h"
#include "platform/dos/data_source.h"
#include "platform/dos/dos.h"
#include "platform/far_pointer.h"
#include "platform/machine_observer.h"
#include "platform/video/video_adapter.h"
#include "platform/virtual_clock.h"

namespace retrace::platform {

// The clock's units in one refresh of `kind`.
constexpr uint64_t frame_period_for(AdapterKind kind) {
  const RefreshTiming& timing = refresh_timing_of(kind);
  return units_per_second_for(timing.dot_clock_hz) / timing.dot_clock_hz * timing.dots_per_line *
         timing.lines_per_frame;
}

// The largest frame number a run on `kind` may be asked to reach (an Esc in that frame, say). The
// clock's 64-bit count must hold the frame and everything that falls due after it while the show
// ends: timer counts up to 55 ms ahead and the next retrace, so a second is kept in hand.
constexpr uint32_t max_frames_for(AdapterKind kind) {
  const uint64_t in_hand = units_per_second_for(refresh_timing_of(kind).dot_clock_hz);
  return static_cast<uint32_t>((UINT64_MAX - in_hand) / frame_period_for(kind) - 1);
}

struct MachineConfig {
  AdapterKind adapter = AdapterKind::vga;
  std::shared_ptr<DataSource> data;  // where DOS finds files; none: every open fails
  std::array<uint8_t, 1024> rom_font = builtin_rom_font();  // 8x8 patterns of codes 0..127
};

class Machine {
 public:
  explicit Machine(MachineConfig config);
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // --- What the program uses: the processor's I/O, memory and interrupt flag.
  void out(uint16_t port, uint8_t value);
  uint8_t in(uint16_t port);
  void disable_interrupts() { interrupt_flag_ = false; }
  void enable_interrupts();
  bool interrupts_enabled() const { return interrupt_flag_; }

  uint8_t read_byte(FarPointer address);
  void write_byte(FarPointer address, uint8_t value);
  uint16_t read_word(FarPointer address);
  void write_word(FarPointer address, uint16_t value);  // low byte at the lower address

  // Waits as a polling loop on a port would: time runs until (in(port) & mask) == value.
  void poll_port_until(uint16_t port, uint8_t mask, uint8_t value);
  // Waits for a vertical retrace to begin and then to end (Input Status #1 bit 3).
  void wait_retrace_end();

  Bios& bios() { return bios_; }
  Dos& dos() { return dos_; }
  const Dos& dos() const { return dos_; }

  // Code at `address` that an interrupt vector may name. Handlers the BIOS installs are its own:
  // their port writes are not the program's.
  void install_handler(FarPointer address, std::function<void()> handler,
                       bool bios_handler = false);

  // --- What the host uses.
  void set_observer(MachineObserver* observer) { observer_ = observer; }
  MachineObserver* observer() const { return observer_; }
  VideoAdapter& video() { return video_; }
  const VideoAdapter& video() const { return video_; }
  const VirtualClock& clock() const { return clock_; }
  IntervalTimer& timer() { return timer_; }
  InterruptController& interrupt_controller() { return pic_; }
  SpeakerGate& speaker() { return speaker_; }
  KeyboardController& keyboard() { return keyboard_; }
  FloppyRegister& floppy() { return floppy_; }
  uint64_t refresh_number() const { return refresh_number_; }
  uint32_t frame_number() const { return frame_number_; }
  uint64_t frame_period() const { return frame_period_; }

  // A key goes down or up (a scan code from the keyboard): port 60h and IRQ 1.
  void key_event(uint8_t scan_code);
  // Runs the machine until `time`, delivering what falls due.
  void advance_to(uint64_t time);
  // Runs the machine to the start of the next vertical retrace.
  void advance_to_next_retrace() { advance_to(next_retrace_start_); }
  // Input Status #1 as the beam stands at `time`.
  uint8_t input_status_at(uint64_t time) const;

  // The BIOS's mode set tells the machine that frames are counted from here.
  void graphics_mode_set() {
    frame_number_ = 0;
    counting_frames_ = true;
  }
  void text_mode_set() { counting_frames_ = false; }

  // Port writes made inside a BIOS or DOS service are the firmware's, not the program's.
  class ServiceScope {
   public:
    explicit ServiceScope(Machine& m) : machine_(m) { ++machine_.service_depth_; }
    ~ServiceScope() { --machine_.service_depth_; }
    ServiceScope(const ServiceScope&) = delete;
    ServiceScope& operator=(const ServiceScope&) = delete;

   private:
    Machine& machine_;
  };

 private:
  struct Handler {
    std::function<void()> run;
    bool bios_handler;
  };
  void deliver_interrupts();
  void dispatch_interrupt(uint8_t vector);
  void begin_retrace();
  uint64_t next_time_status_matches(uint8_t mask, uint8_t value) const;

  VirtualClock clock_;
  VideoAdapter video_;
  IntervalTimer timer_;
  InterruptController pic_;
  SpeakerGate speaker_;
  KeyboardController keyboard_;
  FloppyRegister floppy_;
  std::array<uint8_t, 0x500> low_memory_{};  // interrupt vectors and the BIOS data area
  std::array<uint8_t, 0x10000> rom_{};       // segment F000h
  std::map<uint32_t, Handler> handlers_;     // by linear address
  // The handler each vector last led to, so that the timer's thousands of interrupts a second
  // look their target up once: an entry counts only while the vector still names its address.
  struct ResolvedVector {
    uint32_t linear = 0;
    const Handler* handler = nullptr;
  };
  std::array<ResolvedVector, 256> resolved_{};
  Bios bios_;
  Dos dos_;
  MachineObserver* observer_ = nullptr;

  bool interrupt_flag_ = true;
  int service_depth_ = 0;
  uint64_t frame_period_;
  uint64_t retrace_offset_;  // from a frame's top to its retrace
  uint64_t retrace_duration_;
  uint64_t next_retrace_start_;
  uint64_t refresh_number_ = 0;
  uint32_t frame_number_ = 0;
  bool counting_frames_ = false;
};

}  // namespace retrace::platform
