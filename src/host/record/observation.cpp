#include "host/record/observation.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "files/png_io.h"
#include "platform/video/scan_out.h"

namespace retrace::host {

bool check_writable(const std::string& path, std::string& error) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    error = "cannot write " + path + ": it is a folder";
    return false;
  }
  const std::string probe = path + ".probe-" + std::to_string(::getpid());
  FILE* f = std::fopen(probe.c_str(), "wb");
  if (!f) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  std::fclose(f);
  std::remove(probe.c_str());
  return true;
}

bool Observation::open(const ObservationOptions& options, std::string& error) {
  for (const auto* list : {&options.vram_dumps, &options.screenshots}) {
    for (const FrameFile& f : *list) {
      if (!check_writable(f.path, error)) return false;
    }
  }
  // The logs are renamed into place at the end: a folder in the way must be found now, not
  // after the whole show has run.
  for (const std::string* path : {&options.trace_path, &options.trace_ports_path}) {
    if (!path->empty() && !check_writable(*path, error)) return false;
  }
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
    if (!files::write_whole_file(it->second, bytes, error) && deferred_error_.empty())
      deferred_error_ = error;
  }
  for (auto [it, end] = screenshots_.equal_range(frame); it != end; ++it) {
    platform::Picture picture;
    platform::scan_out(video, machine.refresh_number(), picture);
    std::string error;
    if (!files::write_png(it->second, picture, error) && deferred_error_.empty())
      deferred_error_ = error;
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

bool Observation::finish(std::string& error) {
  bool ok = deferred_error_.empty();
  if (!ok) error = deferred_error_;
  if (trace_ && !held_trace_line_.empty()) {
    // The run ended before the frame's retrace: the line goes out without a wall clock.
    std::fprintf(trace_->stream(), "%s}\n", held_trace_line_.c_str());
    held_trace_line_.clear();
  }
  for (auto* output : {&trace_, &trace_ports_}) {
    if (!*output) continue;
    std::string e;
    if (!(*output)->commit(e) && ok) {
      error = e;
      ok = false;
    }
    output->reset();
  }
  return ok;
}

}  // namespace retrace::host
