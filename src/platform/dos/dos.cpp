/*
 * Carries out the DOS calls for files, interrupt vectors and program exit. open_file puts a
 * DataFile from the data source into a free slot of handles_, and the slot's index is the handle
 * that read_file and move_file_pointer check before use. Results pair a failure flag with a value
 * or an error code, and fail() also keeps the name and reason in last_failure_. Vectors live in
 * the machine's memory, not here.
 */
#include "platform/dos/dos.h"

#include <algorithm>

#include "platform/machine.h"

namespace retrace::platform {

Dos::Dos(Machine& machine, std::shared_ptr<DataSource> data)
    : machine_(machine), data_(std::move(data)), handles_(max_handles) {}

DosResult Dos::fail(const std::string& name, const std::string& reason, uint16_t code) {
  last_failure_ = DosFailure{name, reason};
  return {true, code};
}

// The name ends at the first '\0' or at the end of the field, and its trailing spaces go, so
// "SHOW.DAT  " looks up "SHOW.DAT".
DosResult Dos::open_file(std::span<const char> name_field, uint8_t access) {
  Machine::ServiceScope scope(machine_);
  const auto end = std::find(name_field.begin(), name_field.end(), '\0');
  std::string name(name_field.begin(), end);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  // Only the low three bits are tested: 42h passes as 2, while 03h is refused. The mode goes no
  // further, since the data source isn't told of it.
  if ((access & 0x07) > 2) return fail(name, "invalid access mode", dos_error_invalid_access);
  if (!data_) return fail(name, "no data files", dos_error_file_not_found);

  // The lowest free handle is taken, starting at first_file_handle, so lower slots are never given
  // out.
  uint16_t handle = first_file_handle;
  while (handle < max_handles && handles_[handle].file) ++handle;
  if (handle == max_handles)
    return fail(name, "too many open files", dos_error_too_many_open_files);

  OpenError error = OpenError::none;
  std::string reason;
  std::unique_ptr<DataFile> file = data_->open(name, error, reason);
  if (!file) {
    // Errors other than a denied access all reach the program as file not found; the reason text
    // keeps the difference.
    const uint16_t code =
        error == OpenError::access_denied ? dos_error_access_denied : dos_error_file_not_found;
    return fail(name, reason, code);
  }
  handles_[handle] = OpenFile{name, std::move(file)};
  return {false, handle};
}

DosResult Dos::read_file(uint16_t handle, uint16_t count, std::span<uint8_t> buffer) {
  Machine::ServiceScope scope(machine_);
  if (handle >= max_handles || !handles_[handle].file) {
    return fail("handle " + std::to_string(handle), "invalid handle", dos_error_invalid_handle);
  }
  OpenFile& open = handles_[handle];
  // The buffer's size caps the request, and as count has 16 bits the number of bytes read also
  // fits the 16-bit result.
  const size_t wanted = std::min<size_t>(count, buffer.size());
  size_t got = 0;
  std::string reason;
  if (!open.file->read(buffer.first(wanted), got, reason)) {
    return fail(open.name, reason, dos_error_read_fault);
  }
  return {false, static_cast<uint16_t>(got)};
}

DosResult Dos::move_file_pointer(uint16_t handle, uint8_t method, uint32_t offset) {
  Machine::ServiceScope scope(machine_);
  if (handle >= max_handles || !handles_[handle].file) {
    return fail("handle " + std::to_string(handle), "invalid handle", dos_error_invalid_handle);
  }
  if (method != 0) return {true, 0x01};  // only "from the start" is offered
  std::string reason;
  if (!handles_[handle].file->seek(offset, reason)) {
    return fail(handles_[handle].name, reason, dos_error_read_fault);
  }
  // The result holds just the low word of the position: 12345h comes back as 2345h.
  return {false, static_cast<uint16_t>(offset & 0xFFFF)};
}

FarPointer Dos::get_interrupt_vector(uint8_t number) {
  Machine::ServiceScope scope(machine_);
  // Each vector takes four bytes, the offset word first and the segment word after it: vector 08h
  // has its offset at 0000:0020 and its segment at 0000:0022.
  const uint16_t entry = static_cast<uint16_t>(number * 4);
  return {machine_.read_word({0, static_cast<uint16_t>(entry + 2)}),
          machine_.read_word({0, entry})};
}

void Dos::set_interrupt_vector(uint8_t number, FarPointer handler) {
  Machine::ServiceScope scope(machine_);
  const uint16_t entry = static_cast<uint16_t>(number * 4);
  machine_.write_word({0, entry}, handler.offset);
  machine_.write_word({0, static_cast<uint16_t>(entry + 2)}, handler.segment);
}

// Never returns to its caller: the exception unwinds the program's calls, running their
// destructors, up to whatever catches ProgramExit.
void Dos::terminate(uint8_t status) {
  throw ProgramExit{status};
}

}  // namespace retrace::platform
