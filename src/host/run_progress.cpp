/*
 * Reports on stderr how far a run has got and how large its output files have grown. The
 * constructor settles once whether to report, how often and on which files. After that, refresh
 * prints at most one line per interval, while finish prints a last one regardless of the interval.
 * Both go through print, which asks the file system for the sizes each time.
 */
#include "host/run_progress.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "host/show_run.h"

namespace retrace::host {

namespace {

constexpr auto terminal_interval = std::chrono::milliseconds(250);
constexpr auto log_interval = std::chrono::seconds(3);

}  // namespace

uint64_t size_written(const std::string& path) {
  std::error_code error;
  // Outputs are written to PATH.part-PID and renamed into place when they are finished.
  const std::string temporary = path + ".part-" + std::to_string(::getpid());
  // The temporary name goes first because output grows there until the rename; afterwards only the
  // final path answers. The name holds this process's ID, so only the process writing the file can
  // find it. If neither can be measured, the size is 0.
  for (const std::string& candidate : {temporary, path}) {
    const auto size = std::filesystem::file_size(candidate, error);
    if (!error) return size;
  }
  return 0;
}

std::string size_text(uint64_t bytes) {
  char text[32];
  // Units are decimal: 1,500,000 gives "1.5 MB" and 1,500,000 / 1000 is never shown as kB.
  if (bytes >= 1000 * 1000) {
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
  } else if (bytes >= 1000) {
    std::snprintf(text, sizeof text, "%.0f kB", static_cast<double>(bytes) / 1e3);
  } else {
    std::snprintf(text, sizeof text, "%u bytes", static_cast<unsigned>(bytes));
  }
  return text;
}

RunProgress::RunProgress(const ShowOptions& options)
    : total_frames_(options.esc_after), total_seconds_(options.end_seconds) {
  terminal_ = ::isatty(STDERR_FILENO);
  const bool endless = !options.esc_after && !options.end_seconds;
  // A run with no set end always reports; one with an end does so only when it records video and
  // stderr is a terminal.
  enabled_ = endless || (terminal_ && !options.record_path.empty());
  interval_ = terminal_ ? std::chrono::steady_clock::duration(terminal_interval)
                        : std::chrono::steady_clock::duration(log_interval);
  for (const std::string* path :
       {&options.record_path, &options.record_audio_path, &options.observation.trace_path,
        &options.observation.trace_ports_path}) {
    if (!path->empty()) outputs_.push_back(*path);
  }
  // Starting last_ at now holds the first line back by a full interval.
  started_ = last_ = std::chrono::steady_clock::now();
}

void RunProgress::refresh(const platform::Machine& machine) {
  if (!enabled_) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - last_ < interval_) return;
  last_ = now;
  print(machine, false);
}

void RunProgress::finish(const platform::Machine& machine) {
  if (enabled_ && machine.frame_number() > 0) print(machine, true);
}

void RunProgress::print(const platform::Machine& machine, bool last) {
  const double virtual_seconds = machine.clock().seconds_at(machine.clock().now());
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
  std::string line = "retrace: frame " + std::to_string(machine.frame_number());
  if (total_frames_) line += " of " + std::to_string(*total_frames_);
  char figures[96];
  std::snprintf(figures, sizeof figures, ", %.1f s", virtual_seconds);
  line += figures;
  if (total_seconds_) {
    std::snprintf(figures, sizeof figures, " of %.1f s", *total_seconds_);
    line += figures;
  }
  line += " of the show";
  // Guards the division below; 30 virtual seconds in 10 wall seconds print as 3.0x.
  if (wall > 0) {
    std::snprintf(figures, sizeof figures, " (%.1fx real time)", virtual_seconds / wall);
    line += figures;
  }
  for (size_t i = 0; i < outputs_.size(); ++i) {
    line.append(i == 0 ? "; " : ", ").append(outputs_[i]).append(" ");
    line += size_text(size_written(outputs_[i]));
  }
  if (terminal_) {
    // Rewritten in place; the spaces cover the end of a longer line before.
    std::fprintf(stderr, "\r%s   %s", line.c_str(), last ? "\n" : "");
  } else {
    std::fprintf(stderr, "%s\n", line.c_str());
  }
  std::fflush(stderr);
}

}  // namespace retrace::host
