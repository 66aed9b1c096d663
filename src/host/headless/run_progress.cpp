/*
 * Builds and prints a run's progress line: frames, virtual seconds, speed against the wall clock,
 * and each output with its size. The constructor settles once whether to print and how often;
 * refresh() then returns early until that interval has passed, and both it and finish() leave the
 * line to print().
 */
#include "host/headless/run_progress.h"

#include <unistd.h>

#include <cstdio>

#include "host/show_outputs.h"

namespace retrace::host {

namespace {

constexpr auto terminal_interval = std::chrono::milliseconds(250);
constexpr auto log_interval = std::chrono::seconds(3);

}  // namespace

// Units are decimal and chosen before rounding: 12,345,678 gives "12.3 MB", and 999,999 gives
// "1000 kB". The narrowing cast is reached only below 1000.
std::string size_text(uint64_t bytes) {
  char text[32];
  if (bytes >= 1000 * 1000) {
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
  } else if (bytes >= 1000) {
    std::snprintf(text, sizeof text, "%.0f kB", static_cast<double>(bytes) / 1e3);
  } else {
    std::snprintf(text, sizeof text, "%u bytes", static_cast<unsigned>(bytes));
  }
  return text;
}

RunProgress::RunProgress(const ShowOptions& options, std::vector<const files::OutputFile*> outputs)
    : total_frames_(options.esc_after),
      total_seconds_(options.end_seconds),
      outputs_(std::move(outputs)) {
  terminal_ = ::isatty(STDERR_FILENO);
  const bool endless = !options.esc_after && !options.end_seconds;
  // A run with an end prints only on a terminal and only if it has a record path; redirected to a
  // log it stays silent.
  enabled_ = endless || (terminal_ && !options.record_path.empty());
  interval_ = terminal_ ? std::chrono::steady_clock::duration(terminal_interval)
                        : std::chrono::steady_clock::duration(log_interval);
  started_ = last_ = std::chrono::steady_clock::now();
}

void RunProgress::refresh(const platform::Machine& machine) {
  if (!enabled_) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - last_ < interval_) return;
  last_ = now;
  print(machine, false);
}

// Ignores the interval, so a run too short for any earlier line still gets this one; a run whose
// frame number is still 0 gets none.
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
  // Guards the division; 30 virtual seconds in 2 real ones read as 15.0x.
  if (wall > 0) {
    std::snprintf(figures, sizeof figures, " (%.1fx real time)", virtual_seconds / wall);
    line += figures;
  }
  for (size_t i = 0; i < outputs_.size(); ++i) {
    line.append(i == 0 ? "; " : ", ").append(outputs_[i]->path());
    // A device or FIFO keeps no size: named alone.
    if (const auto bytes = outputs_[i]->bytes_so_far()) line.append(" ").append(size_text(*bytes));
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
