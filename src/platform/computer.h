#pragma once
// The PC as the program sees it: the processor's ports, memory and interrupt flag, the retrace
// wait, the BIOS and DOS services and the code an interrupt vector may name. The program holds
// only this, so it cannot reach the machine's devices, its clock or its host side; every call is
// passed straight on to the machine.
#include <cstdint>
#include <functional>

#include "platform/machine.h"

namespace retrace::platform {

class Computer {
 public:
  explicit Computer(Machine& machine) : machine_(machine) {}

  void out(uint16_t port, uint8_t value) { machine_.out(port, value); }
  uint8_t in(uint16_t port) { return machine_.in(port); }
  void disable_interrupts() { machine_.disable_interrupts(); }
  void enable_interrupts() { machine_.enable_interrupts(); }

  uint8_t read_byte(FarPointer address) { return machine_.read_byte(address); }
  void write_byte(FarPointer address, uint8_t value) { machine_.write_byte(address, value); }
  uint16_t read_word(FarPointer address) { return machine_.read_word(address); }
  void write_word(FarPointer address, uint16_t value) { machine_.write_word(address, value); }

  // The program's polling loop on Input Status #1: a retrace begins, then ends.
  void wait_retrace_end() { machine_.wait_retrace_end(); }

  Bios& bios() { return machine_.bios(); }
  Dos& dos() { return machine_.dos(); }

  void install_handler(FarPointer address, std::function<void()> handler) {
    machine_.install_handler(address, std::move(handler));
  }

 private:
  Machine& machine_;
};

}  // namespace retrace::platform
