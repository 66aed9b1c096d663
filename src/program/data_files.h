#pragma once
// Opening and reading the data files during initialisation. A failed open or read ends the
// program at once: text mode, then DOS's terminate with the data-file error status (the player
// names the file and the reason from DOS's record of the failure).
#include <cstdint>
#include <span>

#include "program/program.h"

namespace retrace {

inline constexpr uint8_t access_read_only = 0;
inline constexpr uint8_t access_read_write = 2;

uint16_t open_data_file(Program& program, std::span<const char> name_field, uint8_t access);
void read_data_file(Program& program, uint16_t handle, uint16_t count, std::span<uint8_t> buffer);
[[noreturn]] void data_file_failure_exit(Program& program);

}  // namespace retrace
