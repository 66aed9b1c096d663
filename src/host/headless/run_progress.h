#pragma once
// A headless run's progress on standard error. On a terminal, one line rewritten in place while a
// video is recorded or the run has no end; elsewhere (a log, a pipe) a line every few seconds when
// the run has no end, so that a run left going shows that it goes and how much it has written.
// The last line always ends with a newline.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "files/output_file.h"
#include "platform/machine.h"

namespace retrace::host {

struct ShowOptions;

class RunProgress {
 public:
  // `outputs` are the files the run writes as it goes, each named with what it holds so far;
  // they must stay open until finish().
  RunProgress(const ShowOptions& options, std::vector<const files::OutputFile*> outputs);
  // Once per refresh; prints when the time for the next line has come.
  void refresh(const platform::Machine& machine);
  // The final line, when there were lines.
  void finish(const platform::Machine& machine);

 private:
  void print(const platform::Machine& machine, bool last);

  bool terminal_ = false;
  bool enabled_ = false;
  std::chrono::steady_clock::duration interval_{};
  std::optional<uint32_t> total_frames_;
  std::optional<double> total_seconds_;
  std::vector<const files::OutputFile*> outputs_;
  std::chrono::steady_clock::time_point started_, last_;
};

// "12.3 MB", "456 kB", "789 bytes".
std::string size_text(uint64_t bytes);

}  // namespace retrace::host
