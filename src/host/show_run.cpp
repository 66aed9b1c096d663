#include "host/show_run.h"

#include <cstdio>

#include "files/output_file.h"
#include "host/sound_note.h"

namespace retrace::host {

ShowRun::ShowRun(const ShowOptions& options)
    : options_(options),
      machine_({options.adapter, options.data, options.rom_font}),
      program_(std::make_unique<Program>(machine_)),
      typed_keys_(options.typed_keys) {}

ShowRun::~ShowRun() {
  machine_.set_observer(nullptr);
}

namespace {

std::string joined_lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += (text.empty() ? "" : "\n") + line;
  return text;
}

// The line that names the outputs a run gives up, having ended before it had anything to put
// in their place; none when it was writing none.
std::optional<std::string> unwritten_note(const std::vector<const files::OutputFile*>& outputs,
                                          const RunResult& result) {
  if (outputs.empty()) return std::nullopt;
  std::string list;
  for (size_t i = 0; i < outputs.size(); ++i)
    list += (i == 0 ? "" : i + 1 == outputs.size() ? " and " : ", ") + outputs[i]->path();
  return std::string("note: ") + (is_signal_stop(result.status) ? "stopped" : "the run ended") +
         " before the show's first picture; " + list + (outputs.size() == 1 ? " was" : " were") +
         " not written";
}

}  // namespace

RunResult ShowRun::open(bool trace_wall_clock) {
  std::vector<files::PlannedOutput> outputs = Observation::outputs(options_.observation);
  for (files::PlannedOutput& output : Recording::outputs(options_))
    outputs.push_back(std::move(output));
  std::vector<std::string> errors;
  bool only_mistakes = false;
  if (!files::check_outputs(outputs, options_.inputs, errors, only_mistakes))
    return {only_mistakes ? ExitStatus::usage : ExitStatus::host_fault, joined_lines(errors)};
  // A recording that cannot fit in memory is refused now, not ended halfway by the system.
  if (const auto refusal = Recording::memory_refusal(options_))
    return {ExitStatus::usage, *refusal};

  ObservationOptions observation = options_.observation;
  observation.trace_wall_clock = trace_wall_clock;
  std::string error;
  if (!observation_.open(observation, error) || !recording_.open(machine_, options_, error))
    return {ExitStatus::host_fault, error};
  typed_keys_.preload(machine_);
  return {};
}

std::vector<const files::OutputFile*> ShowRun::open_outputs() const {
  std::vector<const files::OutputFile*> outputs;
  recording_.open_outputs(outputs);
  observation_.open_outputs(outputs);
  return outputs;
}

RunResult ShowRun::run(ShowHost& host) {
  host_ = &host;
  machine_.set_observer(this);
  RunResult result = run_program(machine_, *program_);
  machine_.set_observer(nullptr);
  host_ = nullptr;
  return result;
}

RunResult ShowRun::finish(RunResult result) {
  std::vector<std::string> errors;
  std::vector<std::string> notes;
  if (first_picture_taken_) {
    observation_.finish(errors);
    recording_.finish(machine_, errors);
    const size_t outputs =
        Observation::outputs(options_.observation).size() + Recording::outputs(options_).size();
    if (!errors.empty() && outputs > errors.size()) {
      notes.push_back("note: the other outputs were finished, up to frame " +
                      std::to_string(observation_.frames_seen()));
    }
  } else {
    if (auto note = unwritten_note(open_outputs(), result)) notes.push_back(*note);
    observation_.discard(errors);
    recording_.discard();
  }
  if (errors.empty() && notes.empty()) return result;
  std::vector<std::string> lines;
  // A failed output's own line comes with the errors.
  if (!result.message.empty() && (errors.empty() || result.status != ExitStatus::host_fault))
    lines.push_back(result.message);
  lines.insert(lines.end(), errors.begin(), errors.end());
  lines.insert(lines.end(), notes.begin(), notes.end());
  // A signal's status stays: it says why the run ended.
  const ExitStatus status =
      errors.empty() || is_signal_stop(result.status) ? result.status : ExitStatus::host_fault;
  return {status, joined_lines(lines)};
}

void ShowRun::print_stats(double wall_seconds, std::optional<WindowFigures> window) const {
  if (!options_.stats) return;
  print_run_stats({observation_.frames_seen(), machine_.clock().seconds_at(machine_.clock().now()),
                   wall_seconds, window},
                  stderr);
}

void ShowRun::frame_wait_began(platform::Machine& machine, uint32_t frame) {
  // An output that can no longer be written (a full disk) ends the run at once: going on would
  // only make more of what cannot be kept.
  std::string why;
  if (observation_.failed(why) || recording_.failed(why))
    throw platform::MachineStop{ExitStatus::host_fault, why};
  observation_.frame_wait_began(machine, *program_, frame);
  host_->frame_checked();
  // The first frame is where a show that asked for sound and plays silently says why, once.
  if (frame == 1) {
    if (const auto note = silent_sound_note(machine, *program_))
      std::fprintf(stderr, "retrace: %s\n", note->c_str());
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

void ShowRun::retrace_began(platform::Machine&) {
  host_->retrace_began(*this);
  // Set once the host is done with the picture: a host that stops at the retrace stops before
  // it takes the picture.
  if (observation_.frames_seen() >= 1) first_picture_taken_ = true;
}

void ShowRun::keystroke_awaited(platform::Machine&) {
  host_->keystroke_awaited(*this);
}

void ShowRun::port_written(uint64_t clock, uint16_t port, uint8_t value) {
  if (observation_.wants_port_writes()) observation_.port_written(clock, port, value);
}

}  // namespace retrace::host
