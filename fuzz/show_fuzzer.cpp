// The whole show on hostile data: five data files, the typed keys and the adapter all come from
// the input (show_input.h); initialise and 200 frames run, with sound when a key says yes.
// Nothing may read or write outside its buffer or hang, and Esc must still end the show.
#include <cstdlib>

#include "host/run_program.h"
#include "program/program.h"
#include "show_input.h"

namespace {

using namespace retrace;

constexpr uint32_t frames_per_run = 200;

class FuzzObserver : public platform::MachineObserver {
 public:
  explicit FuzzObserver(std::vector<uint8_t> keys) : keys_(std::move(keys)) {}
  void frame_wait_began(platform::Machine& machine, uint32_t frame) override {
    if (frame == frames_per_run) machine.key_event(platform::scan_code_escape);
    if (frame > frames_per_run + 1) std::abort();  // Esc went unanswered
  }
  void keystroke_awaited(platform::Machine& machine) override {
    while (next_ < keys_.size() &&
           machine.bios().push_key(static_cast<uint16_t>(0x1500 | keys_[next_])))
      ++next_;
    if (machine.bios().keys_buffered() == 0) machine.bios().push_key(0x316E);  // then "n"
  }

 private:
  std::vector<uint8_t> keys_;
  size_t next_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::ShowInput input = fuzz::parse_show_input({data, size});
  auto files = std::make_shared<platform::MemoryDataSource>();
  for (auto& [name, bytes] : input.files) files->add(name, std::move(bytes));
  platform::Machine machine({input.ega ? platform::AdapterKind::ega : platform::AdapterKind::vga,
                             files, platform::builtin_rom_font()});
  auto program = std::make_unique<Program>(machine);
  FuzzObserver observer(std::move(input.keys));
  machine.set_observer(&observer);
  const host::RunResult result = host::run_program(machine, *program);
  if (result.status != ExitStatus::done && result.status != ExitStatus::data_file) std::abort();
  return 0;
}
