#include "program/data_files.h"

namespace retrace {

void data_file_failure_exit(Program& program) {
  program.computer.bios().set_video_mode(platform::video_mode_text);
  program.computer.dos().terminate(exit_code(ExitStatus::data_file));
}

uint16_t open_data_file(Program& program, std::span<const char> name_field, uint8_t access) {
  const platform::DosResult result = program.computer.dos().open_file(name_field, access);
  if (result.carry) data_file_failure_exit(program);
  return result.value;
}

void read_data_file(Program& program, uint16_t handle, uint16_t count, std::span<uint8_t> buffer) {
  if (program.computer.dos().read_file(handle, count, buffer).carry)
    data_file_failure_exit(program);
}

}  // namespace retrace
