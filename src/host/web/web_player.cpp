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

#include "host/key_relay.h"
#include "host/run_program.h"
#include "host/sound/audio_tap.h"
#include "host/sound_note.h"
#include "host/typed_keys.h"
#include "host/web/web_player.h"
#include "platform/board/keyboard_controller.h"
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
  KeyRelay keys;
  std::string message;
  std::vector<int16_t> tail;  // the sound after the last picture handed over
};

WebState& state() {
  static WebState s;
  return s;
}

class PageObserver : public platform::MachineObserver {
 public:
  PageObserver(const Program& program, TypedKeyFeeder& typed, AudioTap* audio, uint32_t esc_after)
      : program_(program), typed_(typed), audio_(audio), esc_after_(esc_after) {
    if (audio_)
      audio_->add_sink(
          [this](std::span<const int16_t> s) { sound_.insert(sound_.end(), s.begin(), s.end()); });
  }

  void frame_wait_began(platform::Machine& machine, uint32_t frame) override {
    state().keys.frame_checked();
    if (frame == 1) {
      if (const auto note = silent_sound_note(machine, program_)) note_ = *note;
    }
    if (esc_after_ != 0 && frame == esc_after_) machine.key_event(platform::scan_code_escape);
  }

  void retrace_began(platform::Machine& machine) override {
    if (machine.floppy().take_lamp_lit()) lamp_lit_ = true;
    if (audio_) audio_->pull();
    const double now = machine.clock().seconds_at(machine.clock().now());
    if (now >= target_seconds_) {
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
    for (const uint8_t code : state().keys.take_ready()) machine.key_event(code);
  }

  void keystroke_awaited(platform::Machine& machine) override { typed_.feed(machine); }

  std::vector<int16_t> take_sound() { return std::move(sound_); }

 private:
  const Program& program_;
  TypedKeyFeeder& typed_;
  AudioTap* audio_;
  uint32_t esc_after_;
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
  if (down) {
    host::state().keys.key_down(static_cast<uint8_t>(make_code));
  } else {
    host::state().keys.key_up(static_cast<uint8_t>(make_code));
  }
}

// Runs the show on the files given; returns its exit status, with what it has to say in
// web_message(). `ega` picks the adapter, `raw_sound` the sound model, `typed` the keys typed
// before the show (as --type), `esc_after` a frame in which Esc goes down (0: none).
EMSCRIPTEN_KEEPALIVE int web_run(int ega, int raw_sound, const char* typed, uint32_t esc_after) {
  host::WebState& web = host::state();
  web.message.clear();
  web.keys = host::KeyRelay{};  // nothing held over from a show before
  const auto keys = host::parse_typed_keys(typed, web.message);
  if (!keys) return exit_code(ExitStatus::usage);
  platform::Machine machine({ega ? platform::AdapterKind::ega : platform::AdapterKind::vga,
                             web.files, platform::builtin_rom_font()});
  auto program = std::make_unique<Program>(machine);
  host::TypedKeyFeeder feeder(*keys);
  feeder.preload(machine);
  host::AudioTap audio(machine, raw_sound ? host::SoundModel::raw : host::SoundModel::speaker);
  host::PageObserver observer(*program, feeder, &audio, esc_after);
  machine.set_observer(&observer);
  const host::RunResult result = host::run_program(machine, *program);
  machine.set_observer(nullptr);
  // The sound up to the end, as a recording takes it.
  audio.pull();
  web.tail = observer.take_sound();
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
