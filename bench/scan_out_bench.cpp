// Scan-out of one whole mode 0Eh refresh with the program's split screen, on VGA (640x400) and
// EGA (640x200), in refreshes per second; beside it a plain copy of the same number of output
// bytes, so the scan-out's figure reads as a fraction of what memory bandwidth allows.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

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

}  // namespace
