#include "host/record/observation.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <tuple>

#include "files/png_io.h"
#include "platform/video/scan_out.h"

namespace retrace::host {

std::vector<files::PlannedOutput> Observation::outputs(const ObservationOptions& options) {
  using files::FileKind;
  std::vector<files::PlannedOutput> outputs;
  if (!options.trace_path.empty())
    outputs.push_back({options.trace_path, {FileKind::jsonl}, "--trace " + options.trace_path});
  if (!options.trace_ports_path.empty()) {
    outputs.push_back(
        {options.trace_ports_path, {FileKind::text}, "--trace-ports " + options.trace_ports_path});
  }
  for (const auto& [list, option, kind] :
       {std::tuple{&options.vram_dumps, "--dump-vram ", FileKind::raw},
        std::tuple{&options.screenshots, "--screenshot ", FileKind::png}}) {
    for (const FrameFile& f : *list)
      outputs.push_back({f.path, {kind}, option + std::to_string(f.frame) + ":" + f.path});
  }
  return outputs;
}

bool Observation::open(const ObservationOptions& options, std::string& error) {
  trace_wall_clock_ = options.trace_wall_clock;
  for (const FrameFile& f : options.vram_dumps) vram_dumps_.emplace(f.frame, f.path);
  for (const FrameFile& f : options.screenshots) screenshots_.emplace(f.frame, f.path);
  if (!options.trace_path.empty()) {
    trace_ = std::make_unique<files::OutputFile>(options.trace_path);
    if (!trace_->open(error)) return false;
  }
  if (!options.trace_ports_path.empty()) {
    trace_ports_ = std::make_unique<files::OutputFile>(options.trace_ports_path);
    if (!trace_ports_->open(error)) return false;
    std::setvbuf(trace_ports_->stream(), nullptr, _IOFBF, 1 << 20);
  }
  return true;
}

void Observation::frame_wait_began(platform::Machine& machine, const Program& program,
                                   uint32_t frame) {
  frames_seen_ = frame;
  const platform::VideoAdapter& video = machine.video();
  if (trace_) {
    char line[160];
    std::snprintf(line, sizeof line,
                  "{\"frame\": %u, \"kind\": \"%s\", \"start_address\": %u, \"plane_enable\": %u",
                  frame, program.control.pause_count != 0 ? "pause" : "normal",
                  video.crtc().start_address(), video.attributes().reg(0x12));
    if (trace_wall_clock_) {
      held_trace_line_ = line;
    } else {
      std::fputs(line, trace_->stream());
      std::fputs("}\n", trace_->stream());
    }
  }
  for (auto [it, end] = vram_dumps_.equal_range(frame); it != end; ++it) {
    std::vector<uint8_t> bytes;
    bytes.reserve(platform::plane_count * platform::plane_size);
    for (const auto& plane : video.memory().planes)
      bytes.insert(bytes.end(), plane.begin(), plane.end());
    std::string error;
    if (!files::write_whole_file(it->second, bytes, error)) frame_file_errors_.push_back(error);
  }
  for (auto [it, end] = screenshots_.equal_range(frame); it != end; ++it) {
    platform::Picture picture;
    platform::scan_out(video, machine.refresh_number(), picture);
    std::string error;
    if (!files::write_png(it->second, picture, error)) frame_file_errors_.push_back(error);
  }
}

void Observation::retrace_began(uint64_t wall_us) {
  if (held_trace_line_.empty()) return;
  std::fprintf(trace_->stream(), "%s, \"wall_us\": %llu}\n", held_trace_line_.c_str(),
               static_cast<unsigned long long>(wall_us));
  held_trace_line_.clear();
}

void Observation::port_written(uint64_t timer_clock, uint16_t port, uint8_t value) {
  std::fprintf(trace_ports_->stream(), "%llu %x %x\n", static_cast<unsigned long long>(timer_clock),
               port, value);
}

bool Observation::failed(std::string& why) const {
  if (!frame_file_errors_.empty()) {
    why = frame_file_errors_.front();
    return true;
  }
  for (const auto* output : {&trace_, &trace_ports_}) {
    if (*output && (*output)->failed(why)) return true;
  }
  return false;
}

void Observation::open_outputs(std::vector<const files::OutputFile*>& outputs) const {
  for (const auto* output : {&trace_, &trace_ports_}) {
    if (*output) outputs.push_back(output->get());
  }
}

void Observation::finish(std::vector<std::string>& errors) {
  errors.insert(errors.end(), frame_file_errors_.begin(), frame_file_errors_.end());
  frame_file_errors_.clear();
  if (trace_ && !held_trace_line_.empty()) {
    // The run ended before the frame's retrace: the line goes out without a wall clock.
    std::fprintf(trace_->stream(), "%s}\n", held_trace_line_.c_str());
    held_trace_line_.clear();
  }
  for (auto* output : {&trace_, &trace_ports_}) {
    if (!*output) continue;
    std::string error;
    if (!(*output)->commit(error)) errors.push_back(error);
    output->reset();
  }
}

void Observation::discard(std::vector<std::string>& errors) {
  errors.insert(errors.end(), frame_file_errors_.begin(), frame_file_errors_.end());
  frame_file_errors_.clear();
  held_trace_line_.clear();
  trace_.reset();
  trace_ports_.reset();
}

}  // namespace retrace::host
