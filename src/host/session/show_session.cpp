#include "host/session/show_session.h"

#include "host/session/sound_note.h"

namespace retrace::host {

ShowSession::ShowSession(const SessionOptions& options)
    : options_(options),
      machine_({options.adapter, options.data, options.rom_font}),
      program_(std::make_unique<Program>(machine_)),
      typed_keys_(options.typed_keys) {
  typed_keys_.preload(machine_);
}

ShowSession::~ShowSession() {
  machine_.set_observer(nullptr);
}

AudioTap& ShowSession::sound() {
  if (!sound_) sound_ = std::make_unique<AudioTap>(machine_, options_.sound_model);
  return *sound_;
}

RunResult ShowSession::run(SessionHost& host) {
  host_ = &host;
  host_wants_port_writes_ = host.wants_port_writes();
  outputs_want_port_writes_ = outputs_ && outputs_->wants_port_writes();
  port_writes_wanted_ = host_wants_port_writes_ || outputs_want_port_writes_;
  machine_.set_observer(this);
  RunResult result = run_program(machine_, *program_);
  machine_.set_observer(nullptr);
  if (sound_) sound_->pull();
  host_ = nullptr;
  return result;
}

void ShowSession::frame_wait_began(platform::Machine& machine, uint32_t frame) {
  frames_seen_ = frame;
  if (outputs_) outputs_->frame_wait_began(*this, frame);
  keys_.frame_checked();
  host_->frame_began(*this, frame);
  // The first frame is where a show that asked for sound and plays silently says why, once.
  if (frame == 1) {
    if (const auto note = silent_sound_note(machine, *program_)) host_->note(*note);
  }
  // --esc-after presses Esc in its frame; --seconds in the first frame that reaches its time,
  // unless Esc is down already.
  const bool esc_is_down = machine.keyboard().read_port() == platform::scan_code_escape;
  const bool seconds_reached =
      options_.end_seconds &&
      machine.clock().seconds_at(machine.clock().now()) >= *options_.end_seconds;
  if ((options_.esc_after && frame == *options_.esc_after) || (seconds_reached && !esc_is_down))
    machine.key_event(platform::scan_code_escape);
}

void ShowSession::retrace_began(platform::Machine& machine) {
  lamp_lit_ = machine.floppy().take_lamp_lit();
  host_->retrace_began(*this);
  if (sound_) sound_->pull();
  if (outputs_) outputs_->refresh(*this, host_->picture());
  host_->refreshed(*this);
  // Set once the host is done with the picture: a host that stops at the retrace stops before
  // it takes the picture.
  if (frames_seen_ >= 1) first_picture_taken_ = true;
  for (const uint8_t code : keys_.take_ready()) machine.key_event(code);
}

void ShowSession::keystroke_awaited(platform::Machine& machine) {
  host_->keystroke_awaited(*this);
  if (machine.bios().keys_buffered() == 0 && !typed_keys_.feed(machine))
    host_->typed_keys_exhausted(*this);
}

void ShowSession::port_written(uint64_t clock, uint16_t port, uint8_t value) {
  // Called for every write of the sound's timer handler, millions in a run: one test when nobody
  // listens, the passing on kept apart so that the test needs no stack frame.
  if (port_writes_wanted_) pass_port_write_on(clock, port, value);
}

void ShowSession::pass_port_write_on(uint64_t clock, uint16_t port, uint8_t value) {
  if (outputs_want_port_writes_) outputs_->port_written(clock, port, value);
  if (host_wants_port_writes_) host_->port_written(*this, clock, port, value);
}

}  // namespace retrace::host
