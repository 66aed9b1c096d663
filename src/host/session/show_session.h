#pragma once
// One run of the show, the same under every host: the machine, the program, the keys typed before
// it, the end that --esc-after or --seconds asks for, the note for a show that asked for sound and
// plays silently, the keys a host relays from its own keyboard, and the speaker's sound. It writes
// no file and records nothing: a native host attaches its outputs (host/show_outputs.h).
//
// At every vertical retrace the session tells the host first (it takes the finished picture and
// keeps its time), then renders the sound up to that moment, lets the attached outputs take the
// refresh, tells the host again (it shows the picture), and last sends the relayed keys.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/session/key_relay.h"
#include "host/session/run_program.h"
#include "host/session/typed_keys.h"
#include "host/sound/audio_tap.h"
#include "platform/machine.h"
#include "platform/video/picture.h"
#include "program/program.h"

namespace retrace::host {

struct SessionOptions {
  platform::AdapterKind adapter = platform::AdapterKind::vga;
  std::shared_ptr<platform::DataSource> data;
  std::array<uint8_t, 1024> rom_font = platform::builtin_rom_font();
  std::vector<TypedKeystroke> typed_keys;
  std::optional<uint32_t> esc_after;
  std::optional<double> end_seconds;  // --seconds: Esc from the first frame at or past it
  SoundModel sound_model = SoundModel::speaker;
};

class ShowSession;

// What a host does at the moments only it can answer. Only retrace_began must be given.
class SessionHost {
 public:
  virtual ~SessionHost() = default;
  // Frame `frame`'s retrace wait began, after the attached outputs took it and before Esc is
  // pressed for --esc-after or --seconds.
  virtual void frame_began(ShowSession& /*session*/, uint32_t /*frame*/) {}
  // A vertical retrace began: the refresh before it is finished. A host that shows or records
  // what it scans out here offers it through picture().
  virtual void retrace_began(ShowSession& session) = 0;
  // The refresh's sound is rendered and the attached outputs have taken it.
  virtual void refreshed(ShowSession& /*session*/) {}
  // The picture the host scanned out at this retrace, for the recordings; null when it scans none.
  virtual const platform::Picture* picture() const { return nullptr; }
  // The program waits for a key and the BIOS buffer is empty; the typed keys are given after.
  virtual void keystroke_awaited(ShowSession& /*session*/) {}
  // The wait goes on with every typed key given: it goes on retrace by retrace unless the host
  // ends it.
  virtual void typed_keys_exhausted(ShowSession& /*session*/) {}
  // A line to tell the user (without the program's name before it).
  virtual void note(const std::string& /*line*/) {}
  // Whether port_written is wanted: asked once, when the run starts.
  virtual bool wants_port_writes() const { return false; }
  virtual void port_written(ShowSession& /*session*/, uint64_t /*clock*/, uint16_t /*port*/,
                            uint8_t /*value*/) {}
};

// What a native host attaches to a session: the outputs a run is watched through and its
// recordings.
class SessionOutputs {
 public:
  virtual ~SessionOutputs() = default;
  // First at every frame's retrace wait; may stop the run.
  virtual void frame_wait_began(ShowSession& session, uint32_t frame) = 0;
  // The refresh the retrace finished, with the sound up to now rendered; `scanned` is the host's
  // picture of it when it took one.
  virtual void refresh(ShowSession& session, const platform::Picture* scanned) = 0;
  // Whether port_written is wanted: asked once, when the run starts.
  virtual bool wants_port_writes() const = 0;
  virtual void port_written(uint64_t clock, uint16_t port, uint8_t value) = 0;
};

class ShowSession : private platform::MachineObserver {
 public:
  // The typed keys go into the BIOS buffer at once, as if typed before the program started.
  // `options` are copied: the session may outlive them.
  explicit ShowSession(const SessionOptions& options);
  ~ShowSession() override;
  ShowSession(const ShowSession&) = delete;
  ShowSession& operator=(const ShowSession&) = delete;

  void attach(SessionOutputs& outputs) { outputs_ = &outputs; }
  // The speaker's sound, started the first time it is asked for: add a sink before the run.
  AudioTap& sound();
  // Runs the program with `host` until it ends; the sound is rendered up to the end.
  RunResult run(SessionHost& host);

  const SessionOptions& options() const { return options_; }
  platform::Machine& machine() { return machine_; }
  const platform::Machine& machine() const { return machine_; }
  Program& program() { return *program_; }
  const Program& program() const { return *program_; }
  // The keys of the host's keyboard, sent at the end of each retrace.
  KeyRelay& keys() { return keys_; }
  // Whether the drive's lamp was lit during the refresh that the retrace in hand finished.
  bool lamp_lit() const { return lamp_lit_; }
  uint32_t frames_seen() const { return frames_seen_; }
  // Whether the host has taken the show's first picture: the refresh that ends with frame 1's
  // retrace. A run that ends before it has shown nothing of the show (the prompt before the show
  // is not the show), whether it ended on a data file, a missing key or a signal.
  bool first_picture_taken() const { return first_picture_taken_; }

 private:
  void frame_wait_began(platform::Machine& machine, uint32_t frame) override;
  void retrace_began(platform::Machine& machine) override;
  void keystroke_awaited(platform::Machine& machine) override;
  void port_written(uint64_t clock, uint16_t port, uint8_t value) override;
  [[gnu::noinline]] void pass_port_write_on(uint64_t clock, uint16_t port, uint8_t value);

  // Read at every port write: ahead of the machine, away from the device state that the same
  // writes change.
  bool port_writes_wanted_ = false;  // by the outputs or the host
  const SessionOptions options_;
  platform::Machine machine_;
  std::unique_ptr<Program> program_;
  TypedKeyFeeder typed_keys_;
  KeyRelay keys_;
  std::unique_ptr<AudioTap> sound_;
  SessionOutputs* outputs_ = nullptr;
  SessionHost* host_ = nullptr;
  bool outputs_want_port_writes_ = false;
  bool host_wants_port_writes_ = false;
  bool lamp_lit_ = false;
  uint32_t frames_seen_ = 0;
  bool first_picture_taken_ = false;
};

}  // namespace retrace::host
