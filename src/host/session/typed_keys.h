#pragma once
// Keys given on the command line (--type): each character is one key, "<esc>" is the Esc key.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/machine.h"

namespace retrace::host {

struct TypedKeystroke {
  uint16_t bios_key;     // scan code << 8 | character, as the BIOS buffer holds it
  uint8_t release_code;  // what port 60h holds after the key comes up
};

// Fails (nullopt, with the reason) on a character that no key types.
std::optional<std::vector<TypedKeystroke>> parse_typed_keys(const std::string& text,
                                                            std::string& error);

// Puts typed keys into the BIOS buffer before the program starts; what does not fit waits.
class TypedKeyFeeder {
 public:
  explicit TypedKeyFeeder(std::vector<TypedKeystroke> keys) : keys_(std::move(keys)) {}
  void preload(platform::Machine& machine);
  // Tops the buffer up; false when nothing is left to give.
  bool feed(platform::Machine& machine);

 private:
  std::vector<TypedKeystroke> keys_;
  size_t next_ = 0;
};

}  // namespace retrace::host
