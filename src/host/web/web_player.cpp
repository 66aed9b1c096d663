// The page's player: the same machine, program and speaker synthesis as the window, driven by the
// page instead of a thread and a wall clock.
//
// The page owns time. At each vertical retrace the refresh is scanned out and the sound made up
// to that moment is collected; once the virtual clock has reached the moment the page asked for,
// the player hands the newest picture and the collected sound to the page and suspends (the
// program's stack is saved and the call returns to the page's event loop). The page's one
// animation-frame loop resumes it with the next moment to reach, so virtual time follows the
// page's clock however fast its display refreshes. The keystroke wait goes on retrace by
// retrace, so it suspends in the same place.
#include <emscripten/emscripten.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/session/show_session.h"
#include "host/web/web_player.h"
#include "platform/machine.h"
#include "platform/video/scan_out.h"

extern "C" {
// The page: takes the newest picture (RGBA bytes) and the sound since the last call (16-bit PCM at
// 48 kHz), and returns, after suspending, the virtual second to run to next.
double web_present(double virtual_seconds, const uint32_t* pixels, int width, int height,
                   int lamp_lit, const int16_t* samples, int sample_count, uint32_t frame,
                   const char* note);
}

namespace retrace::host {
namespace {

struct WebState {
  std::shared_ptr<platform::MemoryDataSource> files =
      std::make_shared<platform::MemoryDataSource>();
  std::vector<GivenFile> file_list;
  // The show running now, which the page's keys go to; none between two runs, whose keys are
  // lost as nothing listens.
  ShowSession* session = nullptr;
  std::string message;
  std::vector<int16_t> tail;  // the sound after the last picture handed over
};

WebState& state() {
  static WebState s;
  return s;
}

// Hands the newest picture and the sound since the last one to the page once the virtual clock
// has reached the moment the page asked for.
class PageHost : public SessionHost {
 public:
  explicit PageHost(ShowSession& session) {
    session.sound().add_sink(
        [this](std::span<const int16_t> s) { sound_.insert(sound_.end(), s.begin(), s.end()); });
  }

  void retrace_began(ShowSession& session) override {
    if (session.lamp_lit()) lamp_lit_ = true;
  }

  void refreshed(ShowSession& session) override {
    platform::Machine& machine = session.machine();
    const double now = machine.clock().seconds_at(machine.clock().now());
    if (now < target_seconds_) return;
    platform::scan_out(machine.video(), machine.refresh_number(), picture_,
                       platform::PixelLayout::rgba_bytes);
    target_seconds_ = web_present(now, picture_.pixels.data(), picture_.width, picture_.height,
                                  lamp_lit_, sound_.data(), static_cast<int>(sound_.size()),
                                  machine.frame_number(), note_.c_str());
    sound_.clear();
    note_.clear();
    lamp_lit_ = false;
    // A negative moment is the page's way to stop the show (it is going away).
    if (target_seconds_ < 0) throw platform::MachineStop{ExitStatus::done, ""};
  }

  void note(const std::string& line) override { note_ = line; }

  std::vector<int16_t> take_sound() { return std::move(sound_); }

 private:
  double target_seconds_ = 0;
  bool lamp_lit_ = false;
  platform::Picture picture_;
  std::vector<int16_t> sound_;
  std::string note_;
};

}  // namespace

const std::vector<GivenFile>& given_files() {
  return state().file_list;
}

}  // namespace retrace::host

using namespace retrace;

extern "C" {

// The show's files, one by one, before a check or a run; a new set starts with web_clear_files.
// The page hands in only the start of a long file (`length` of its `whole_length` bytes): the
// player reads no further.
EMSCRIPTEN_KEEPALIVE void web_clear_files() {
  host::state().files = std::make_shared<platform::MemoryDataSource>();
  host::state().file_list.clear();
}

EMSCRIPTEN_KEEPALIVE void web_add_file(const char* name, const uint8_t* bytes, size_t length,
                                       double whole_length) {
  std::vector<uint8_t> data(bytes, bytes + length);
  host::state().files->add(name, data);
  const uint64_t whole = whole_length > static_cast<double>(length)
                             ? static_cast<uint64_t>(whole_length)
                             : static_cast<uint64_t>(length);
  host::state().file_list.push_back({name, std::move(data), whole});
}

// A key of the page went down or up, as the emulated keyboard's make code.
EMSCRIPTEN_KEEPALIVE void web_key(int make_code, int down) {
  host::ShowSession* session = host::state().session;
  if (!session) return;  // no show runs: nothing hears it
  if (down) {
    session->keys().key_down(static_cast<uint8_t>(make_code));
  } else {
    session->keys().key_up(static_cast<uint8_t>(make_code));
  }
}

// Runs the show on the files given; returns its exit status, with what it has to say in
// web_message(). `ega` picks the adapter, `raw_sound` the sound model, `typed` the keys typed
// before the show (as --type), `esc_after` a frame in which Esc goes down (0: none), `seconds` the
// virtual second from which Esc goes down (0 or less: none).
EMSCRIPTEN_KEEPALIVE int web_run(int ega, int raw_sound, const char* typed, uint32_t esc_after,
                                 double seconds) {
  host::WebState& web = host::state();
  web.message.clear();
  host::SessionOptions options;
  options.adapter = ega ? platform::AdapterKind::ega : platform::AdapterKind::vga;
  options.data = web.files;
  options.sound_model = raw_sound ? host::SoundModel::raw : host::SoundModel::speaker;
  if (esc_after != 0) options.esc_after = esc_after;
  if (seconds > 0) options.end_seconds = seconds;
  auto keys = host::parse_typed_keys(typed, web.message);
  if (!keys) return exit_code(ExitStatus::usage);
  options.typed_keys = std::move(*keys);
  host::ShowSession session(options);
  host::PageHost page(session);
  web.session = &session;
  const host::RunResult result = session.run(page);
  web.session = nullptr;
  // The sound up to the end, as a recording takes it.
  web.tail = page.take_sound();
  web.message = result.message;
  return exit_code(result.status);
}

// The sound made after the last picture the show handed over, until it ended.
EMSCRIPTEN_KEEPALIVE const int16_t* web_tail_samples() {
  return host::state().tail.data();
}
EMSCRIPTEN_KEEPALIVE int web_tail_sample_count() {
  return static_cast<int>(host::state().tail.size());
}

EMSCRIPTEN_KEEPALIVE const char* web_message() {
  return host::state().message.c_str();
}

}  // extern "C"
