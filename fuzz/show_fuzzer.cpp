// The whole show on hostile data: five data files, the typed keys and the adapter all come from
// the input (show_input.h); initialise and 200 frames run, with sound when a key says yes.
// Nothing may read or write outside its buffer or hang, and Esc must still end the show.
#include <cstdlib>

#include "host/session/show_session.h"
#include "show_input.h"

namespace {

using namespace retrace;

constexpr uint32_t frames_per_run = 200;

// The input's keys answer the show's waits, then "n" for ever.
class FuzzHost : public host::SessionHost {
 public:
  explicit FuzzHost(std::vector<uint8_t> keys) : keys_(std::move(keys)) {}
  void frame_began(host::ShowSession&, uint32_t frame) override {
    if (frame > frames_per_run + 1) std::abort();  // Esc went unanswered
  }
  void retrace_began(host::ShowSession&) override {}
  void keystroke_awaited(host::ShowSession& session) override {
    platform::Machine& machine = session.machine();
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
  host::SessionOptions options;
  options.adapter = input.ega ? platform::AdapterKind::ega : platform::AdapterKind::vga;
  options.data = files;
  options.esc_after = frames_per_run;
  host::ShowSession session(options);
  FuzzHost host(std::move(input.keys));
  const host::RunResult result = session.run(host);
  if (result.status != ExitStatus::done && result.status != ExitStatus::data_file) std::abort();
  return 0;
}
