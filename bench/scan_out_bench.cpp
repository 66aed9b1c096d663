// Scan-out of one whole mode 0Eh refresh with the program's split screen, on VGA (640x400) and
// EGA (640x200), in refreshes per second; beside it a plain copy of the same number of output
// bytes, so the scan-out's figure reads as a fraction of what memory bandwidth allows.
//
// Then the window's scan-out over a stretch of the built-in show as it plays, refresh by refresh:
// into one picture (the software present shows the show's own picture), into three that take
// turns (through the mailbox to the window's thread), and the plain scan-out of every refresh.
// Only the scan-outs are timed; the lines read and written per refresh say what was saved.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/common/builtin_show.h"
#include "builtin_show_run.h"
#include "host/session/run_program.h"
#include "host/session/typed_keys.h"
#include "platform/bios/video_modes.h"
#include "platform/machine.h"
#include "platform/video/scan_out.h"

namespace {

using retrace::platform::AdapterKind;
using retrace::platform::Machine;
using retrace::platform::MachineConfig;
using retrace::platform::Picture;

void write_crtc(Machine& m, uint8_t index, uint8_t value) {
  m.out(retrace::platform::crtc_index_port, index);
  m.out(retrace::platform::crtc_data_port, value);
}

// Mode 0Eh with the registers the program sets, every plane enabled, memory full of pixels.
std::unique_ptr<Machine> split_screen_machine(AdapterKind kind) {
  MachineConfig config;
  config.adapter = kind;
  auto m = std::make_unique<Machine>(std::move(config));
  m->bios().set_video_mode(retrace::platform::video_mode_graphics);
  const bool vga = kind == AdapterKind::vga;
  write_crtc(*m, 0x13, 0x50);
  write_crtc(*m, 0x07, 0x01);
  if (vga) {
    m->out(retrace::platform::crtc_index_port, 0x09);
    const uint8_t max_scan_line = m->in(retrace::platform::crtc_data_port);
    m->out(retrace::platform::crtc_data_port, static_cast<uint8_t>(max_scan_line & ~0x40));
  }
  write_crtc(*m, 0x18, vga ? 0xBE : 0x5F);
  write_crtc(*m, 0x0C, 0x7D);
  write_crtc(*m, 0x0D, 0x25);  // a scroll position part way along
  for (uint8_t r = 8; r <= 15; ++r) m->bios().set_palette_register(r, 0x17);
  m->bios().set_palette_register(0x12, 0x0F);
  uint32_t state = 1;
  for (auto& plane : m->video().memory().planes) {
    for (uint8_t& byte : plane) {
      state = state * 1664525u + 1013904223u;
      byte = static_cast<uint8_t>(state >> 24);
    }
  }
  m->advance_to_next_retrace();  // the start address is taken
  return m;
}

void scan_out_split_screen(benchmark::State& state, AdapterKind kind) {
  const std::unique_ptr<Machine> m = split_screen_machine(kind);
  Picture picture;
  for (auto _ : state) {
    retrace::platform::scan_out(m->video(), m->refresh_number(), picture);
    benchmark::DoNotOptimize(picture.pixels.data());
    benchmark::ClobberMemory();
  }
  const auto bytes = static_cast<int64_t>(picture.pixels.size() * sizeof(uint32_t));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
  state.counters["frames_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK_CAPTURE(scan_out_split_screen, vga_640x400, AdapterKind::vga);
BENCHMARK_CAPTURE(scan_out_split_screen, ega_640x200, AdapterKind::ega);

// The memory limit: copying one picture's worth of 32-bit pixels.
void copy_picture_bytes(benchmark::State& state) {
  const auto bytes = static_cast<size_t>(state.range(0) * state.range(1) * 4);
  // Source and destination half a page apart: with the same offset in a page (as two separate
  // large allocations often get) some processors' copies slow down several times over, which
  // would understate the limit.
  constexpr size_t page = 4096;
  std::vector<uint8_t> buffer(2 * bytes + 3 * page, 0x5A);
  uint8_t* const source =
      buffer.data() + (page - reinterpret_cast<uintptr_t>(buffer.data()) % page);
  uint8_t* const destination = source + (bytes + page - 1) / page * page + page / 2;
  for (auto _ : state) {
    std::memcpy(destination, source, bytes);
    benchmark::DoNotOptimize(destination);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
  state.counters["frames_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(copy_picture_bytes)->ArgNames({"width", "height"})->Args({640, 400})->Args({640, 200});

constexpr uint32_t first_timed_frame = 700;  // well into the show: both halves of the screen move
constexpr uint32_t timed_frames = 700;

// Times the scan-outs of the refreshes from first_timed_frame on; `pictures` 0 for the plain
// scan-out.
class TimedScanOuts : public retrace::platform::MachineObserver {
 public:
  explicit TimedScanOuts(size_t pictures) : pictures_(pictures) {}

  void frame_wait_began(Machine&, uint32_t frame) override { frame_ = frame; }
  void retrace_began(Machine& machine) override {
    const bool timed = frame_ >= first_timed_frame;
    const auto start = std::chrono::steady_clock::now();
    if (pictures_ == 0) {
      retrace::platform::scan_out(machine.video(), machine.refresh_number(), kept_[0]);
    } else {
      turns_.scan_out(machine.video(), machine.refresh_number(), kept_[next_]);
      next_ = (next_ + 1) % pictures_;
    }
    if (!timed) return;
    seconds_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++refreshes_;
    // The plain scan-out reads and writes every line.
    const auto all_lines = static_cast<uint64_t>(kept_[0].height);
    lines_read_ += pictures_ == 0 ? all_lines : turns_.lines_read();
    lines_written_ += pictures_ == 0 ? all_lines : turns_.lines_written();
    if (frame_ >= first_timed_frame + timed_frames)
      throw retrace::platform::MachineStop{retrace::ExitStatus::done, ""};
  }
  void keystroke_awaited(Machine&) override {
    throw retrace::platform::MachineStop{retrace::ExitStatus::usage, "no key left"};
  }

  double seconds_ = 0;
  uint64_t refreshes_ = 0, lines_read_ = 0, lines_written_ = 0;

 private:
  size_t pictures_;
  size_t next_ = 0;
  uint32_t frame_ = 0;
  retrace::platform::ChangedLinesScanOut turns_;
  std::array<Picture, 3> kept_;
};

void show_scan_out(benchmark::State& state, AdapterKind kind, size_t pictures) {
  TimedScanOuts total(pictures);
  for (auto _ : state) {
    TimedScanOuts observer(pictures);
    retrace::bench::play_builtin_show(kind, observer);
    state.SetIterationTime(observer.seconds_);
    total.seconds_ += observer.seconds_;
    total.refreshes_ += observer.refreshes_;
    total.lines_read_ += observer.lines_read_;
    total.lines_written_ += observer.lines_written_;
  }
  const auto refreshes = static_cast<double>(total.refreshes_);
  state.counters["us_per_refresh"] = 1e6 * total.seconds_ / refreshes;
  state.counters["lines_read"] = static_cast<double>(total.lines_read_) / refreshes;
  state.counters["lines_written"] = static_cast<double>(total.lines_written_) / refreshes;
}
BENCHMARK_CAPTURE(show_scan_out, vga_plain, AdapterKind::vga, 0)->UseManualTime();
BENCHMARK_CAPTURE(show_scan_out, vga_one_picture, AdapterKind::vga, 1)->UseManualTime();
BENCHMARK_CAPTURE(show_scan_out, vga_three_pictures, AdapterKind::vga, 3)->UseManualTime();
BENCHMARK_CAPTURE(show_scan_out, ega_one_picture, AdapterKind::ega, 1)->UseManualTime();

}  // namespace
