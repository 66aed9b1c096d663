#include "host/show_outputs.h"

#include <cstdio>

#include "files/output_file.h"

namespace retrace::host {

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

RunResult ShowOutputs::open(ShowSession& session, bool trace_wall_clock) {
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
  if (!observation_.open(observation, error) || !recording_.open(session, options_, error))
    return {ExitStatus::host_fault, error};
  session.attach(*this);
  return {};
}

std::vector<const files::OutputFile*> ShowOutputs::open_outputs() const {
  std::vector<const files::OutputFile*> outputs;
  recording_.open_outputs(outputs);
  observation_.open_outputs(outputs);
  return outputs;
}

RunResult ShowOutputs::finish(const ShowSession& session, RunResult result) {
  std::vector<std::string> errors;
  std::vector<std::string> notes;
  if (session.first_picture_taken()) {
    observation_.finish(errors);
    recording_.finish(errors);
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

void ShowOutputs::print_stats(const ShowSession& session, double wall_seconds,
                              std::optional<WindowFigures> window) const {
  if (!options_.stats) return;
  const platform::Machine& machine = session.machine();
  print_run_stats({observation_.frames_seen(), machine.clock().seconds_at(machine.clock().now()),
                   wall_seconds, window},
                  stderr);
}

void ShowOutputs::frame_wait_began(ShowSession& session, uint32_t frame) {
  // An output that can no longer be written (a full disk) ends the run at once: going on would
  // only make more of what cannot be kept.
  std::string why;
  if (observation_.failed(why) || recording_.failed(why))
    throw platform::MachineStop{ExitStatus::host_fault, why};
  observation_.frame_wait_began(session.machine(), session.program(), frame);
}

void ShowOutputs::refresh(ShowSession& session, const platform::Picture* scanned) {
  recording_.refresh(session.machine(), scanned);
}

}  // namespace retrace::host
