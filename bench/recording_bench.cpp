// Recording 2000 refreshes of the built-in show (28.5 s of it) headless, as
// `retrace --headless --builtin --type n --esc-after 2000 --record x.mkv` (and x.mp4) does: the
// time is the recording with the recorder's workers; beside it, in the same run, the same
// recording with every step on the show's thread one refresh at a time, and the ratio of the two,
// and the same run without a recording (plain_frames_per_second), the reference the recording's
// cost is measured against. frames_per_second and times_real_time are the workers' figures.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "app/common/builtin_show.h"
#include "host/headless/headless_host.h"
#include "host/session/typed_keys.h"
#include "platform/dos/data_source.h"

namespace {

constexpr uint32_t recorded_frames = 2000;
constexpr double recorded_seconds = 28.535134;  // 2000 refreshes at the VGA's 70.09 Hz

std::shared_ptr<retrace::platform::DataSource> builtin_show() {
  auto source = std::make_shared<retrace::platform::MemoryDataSource>();
  for (retrace::BuiltinFile& file : retrace::builtin_show_files())
    source->add(file.name, std::move(file.bytes));
  return source;
}

// Wall seconds for one recording, or a negative number when it failed.
double record(const std::string& path, int workers) {
  retrace::host::ShowOptions options;
  static const auto show = builtin_show();
  options.data = show;
  std::string error;
  options.typed_keys = *retrace::host::parse_typed_keys("n", error);
  options.esc_after = recorded_frames;
  options.record_path = path;  // empty: no recording
  options.record_workers = workers;
  const auto start = std::chrono::steady_clock::now();
  const retrace::host::RunResult result = retrace::host::run_headless(options);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!path.empty()) std::filesystem::remove(path);
  return result.status == retrace::ExitStatus::done ? seconds : -1;
}

void record_builtin_show(benchmark::State& state, const std::string& extension) {
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("retrace-bench-" + std::to_string(::getpid()) + extension))
                               .string();
  double threaded_total = 0, alone_total = 0, plain_total = 0;
  for (auto _ : state) {
    const double plain = record("", -1);
    const double alone = record(path, 0);
    const double threaded = record(path, -1);
    if (plain < 0 || alone < 0 || threaded < 0) {
      state.SkipWithError("the recording failed (no encoder for this format?)");
      return;
    }
    state.SetIterationTime(threaded);
    threaded_total += threaded;
    alone_total += alone;
    plain_total += plain;
  }
  state.counters["frames_per_second"] =
      benchmark::Counter(recorded_frames, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["times_real_time"] =
      benchmark::Counter(recorded_seconds, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["alone_times_real_time"] =
      recorded_seconds * static_cast<double>(state.iterations()) / alone_total;
  state.counters["speedup_over_alone"] = alone_total / threaded_total;
  state.counters["plain_frames_per_second"] =
      recorded_frames * static_cast<double>(state.iterations()) / plain_total;
  state.counters["share_of_plain_speed"] = plain_total / threaded_total;
}

BENCHMARK_CAPTURE(record_builtin_show, lossless_mkv, std::string(".mkv"))
    ->UseManualTime()
    ->Unit(benchmark::kSecond)
    ->Iterations(2);
BENCHMARK_CAPTURE(record_builtin_show, compressed_mp4, std::string(".mp4"))
    ->UseManualTime()
    ->Unit(benchmark::kSecond)
    ->Iterations(2);

}  // namespace
