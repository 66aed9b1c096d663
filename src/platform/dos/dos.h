#pragma once
// The DOS services the program calls: open, read and move the file pointer over a data source;
// get and set interrupt vectors in the real vector table; terminate. A read never writes past the
// buffer it is given, whatever count it is asked for.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/dos/data_source.h"
#include "platform/far_pointer.h"

namespace retrace::platform {

class Machine;

// The carry flag and AX as a DOS call returns them: a handle, a byte count, or an error code.
struct DosResult {
  bool carry;
  uint16_t value;
};

inline constexpr uint16_t dos_error_file_not_found = 0x02;
inline constexpr uint16_t dos_error_too_many_open_files = 0x04;
inline constexpr uint16_t dos_error_access_denied = 0x05;
inline constexpr uint16_t dos_error_invalid_handle = 0x06;
inline constexpr uint16_t dos_error_invalid_access = 0x0C;
inline constexpr uint16_t dos_error_read_fault = 0x1E;

// The last open or read that failed, for the message the player prints.
struct DosFailure {
  std::string file_name;
  std::string reason;
};

// Unwinds the program when it terminates (DOS function 4Ch).
struct ProgramExit {
  int status;
};

class Dos {
 public:
  Dos(Machine& machine, std::shared_ptr<DataSource> data);

  // 3Dh: the name is read from `name_field` up to its zero byte (or its end).
  DosResult open_file(std::span<const char> name_field, uint8_t access);
  // 3Fh
  DosResult read_file(uint16_t handle, uint16_t count, std::span<uint8_t> buffer);
  // 42h
  DosResult move_file_pointer(uint16_t handle, uint8_t method, uint32_t offset);
  // 35h and 25h
  FarPointer get_interrupt_vector(uint8_t number);
  void set_interrupt_vector(uint8_t number, FarPointer handler);
  // 4Ch
  [[noreturn]] void terminate(uint8_t status);

  const std::optional<DosFailure>& last_failure() const { return last_failure_; }
  DataSource* data() const { return data_.get(); }

  static constexpr int max_handles = 20;
  static constexpr uint16_t first_file_handle = 5;  // 0..4 are the standard devices

 private:
  struct OpenFile {
    std::string name;
    std::unique_ptr<DataFile> file;
  };
  DosResult fail(const std::string& name, const std::string& reason, uint16_t code);

  Machine& machine_;
  std::shared_ptr<DataSource> data_;
  std::vector<OpenFile> handles_;
  std::optional<DosFailure> last_failure_;
};

}  // namespace retrace::platform
