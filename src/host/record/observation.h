#pragma once
// The outputs a run can be watched through, the same in the window and headless: a trace line per
// frame, video memory dumps and screenshots at chosen frames, and a log of the program's port
// writes. Each file is written through a temporary beside it and put in place when the run ends,
// however it ends, so no half-written output is left behind.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "files/output_file.h"
#include "program/program.h"

namespace retrace::host {

struct FrameFile {
  uint32_t frame;
  std::string path;
};

struct ObservationOptions {
  std::string trace_path;        // empty: none
  std::string trace_ports_path;  // empty: none
  std::vector<FrameFile> vram_dumps;
  std::vector<FrameFile> screenshots;
  // In the window each trace line also carries the wall clock of its frame's retrace, which comes
  // after the moment the line's other fields are taken: the line waits for it.
  bool trace_wall_clock = false;
};

class Observation {
 public:
  // Checks and opens every output; fails (with the reason) before anything runs.
  bool open(const ObservationOptions& options, std::string& error);

  void frame_wait_began(platform::Machine& machine, const Program& program, uint32_t frame);
  // The retrace that frame waited for began at `wall_us` (microseconds since the program began).
  void retrace_began(uint64_t wall_us);
  void port_written(uint64_t timer_clock, uint16_t port, uint8_t value);
  bool wants_port_writes() const { return trace_ports_ != nullptr; }

  // A write has failed (a full disk, a closed pipe): the run should stop. `why` says which.
  bool failed(std::string& why) const;
  // Puts every output in place; an output that failed is removed. Each failure, one line each,
  // goes to `errors`.
  void finish(std::vector<std::string>& errors);
  // Every file this run will write, with its kind, for the checks before it starts.
  static std::vector<files::PlannedOutput> outputs(const ObservationOptions& options);
  // The files being written now (the trace, then the port log), added to `outputs`; dumps and
  // screenshots are written whole at their frame.
  void open_outputs(std::vector<const files::OutputFile*>& outputs) const;
  // Gives the trace and the port log up: their temporaries are removed and the names left as
  // they were. The dumps and screenshots written so far stay; those that failed go to `errors`.
  void discard(std::vector<std::string>& errors);
  uint32_t frames_seen() const { return frames_seen_; }

 private:
  std::unique_ptr<files::OutputFile> trace_;
  std::unique_ptr<files::OutputFile> trace_ports_;
  std::multimap<uint32_t, std::string> vram_dumps_;
  std::multimap<uint32_t, std::string> screenshots_;
  std::vector<std::string> frame_file_errors_;  // dumps and screenshots that could not be written
  bool trace_wall_clock_ = false;
  std::string held_trace_line_;  // taken at the frame's wait, written at its retrace
  uint32_t frames_seen_ = 0;
};

}  // namespace retrace::host
