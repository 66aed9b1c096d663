// The window's software path: what drawing one refresh costs, into a memory buffer of the window's
// size (no display), at --scale 1, 2 and 3 and full screen on a 1920x1080 display. Beside each, a
// plain copy of the same number of output bytes: the cost of writing the window's pixels once.
//
// Three kinds of refresh: the built-in show's own pictures in turn (what the window draws while it
// plays; once comparing rows, once told the changed rows by the scan-out as the window is), every
// row changed (two pictures that differ everywhere, in turn), and the same picture
// again (the prompt between cursor blinks).
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "app/common/builtin_show.h"
#include "builtin_show_run.h"
#include "host/headless/headless_host.h"
#include "host/session/run_program.h"
#include "host/window/software_scaler.h"
#include "host/window/window_layout.h"
#include "platform/machine.h"
#include "platform/video/scan_out.h"

namespace {

using retrace::host::PixelBuffer;
using retrace::host::SoftwareScaler;
using retrace::platform::Picture;

constexpr uint32_t first_kept_frame = 700;  // well into the show: both halves of the screen move
constexpr size_t kept_pictures = 64;

// The built-in show's pictures of a stretch of refreshes, answered Y at the prompt, and what the
// window's scan-out tells of each one's lines (the changes since the one before).
struct ShowStretch {
  std::vector<Picture> pictures;
  std::vector<retrace::platform::LineChanges> changes;
};

class ShowPictures : public retrace::platform::MachineObserver {
 public:
  static const ShowStretch& stretch() {
    static const ShowStretch show = [] {
      ShowPictures observer;
      retrace::bench::play_builtin_show(retrace::platform::AdapterKind::vga, observer);
      return std::move(observer.show_);
    }();
    return show;
  }
  static const std::vector<Picture>& get() { return stretch().pictures; }

  void frame_wait_began(retrace::platform::Machine&, uint32_t frame) override { frame_ = frame; }
  void retrace_began(retrace::platform::Machine& machine) override {
    scan_out_.scan_out(machine.video(), machine.refresh_number(), scratch_);
    if (frame_ < first_kept_frame) return;
    show_.pictures.emplace_back();
    retrace::platform::scan_out(machine.video(), machine.refresh_number(), show_.pictures.back());
    show_.changes.emplace_back();
    scan_out_.describe_last(show_.changes.back());
    if (show_.pictures.size() == kept_pictures)
      throw retrace::platform::MachineStop{retrace::ExitStatus::done, ""};
  }
  void keystroke_awaited(retrace::platform::Machine&) override {
    throw retrace::platform::MachineStop{retrace::ExitStatus::usage, "no key left"};
  }

 private:
  ShowStretch show_;
  retrace::platform::ChangedLinesScanOut scan_out_;
  Picture scratch_;
  uint32_t frame_ = 0;
};

// Two pictures of the show's colours that differ in every row.
std::vector<Picture> every_row_changed() {
  std::vector<Picture> pictures(2);
  for (size_t p = 0; p < pictures.size(); ++p) {
    pictures[p].resize(640, 400);
    for (int y = 0; y < 400; ++y)
      for (int x = 0; x < 640; ++x)
        pictures[p].pixels[static_cast<size_t>(y) * 640 + x] =
            ((x / 8 + y / 2 + static_cast<int>(p)) % 3 == 0) ? 0xAA00AA : 0x0000AA;
  }
  return pictures;
}

struct OutputSize {
  int width, height;
};
// --scale 1, 2, 3 with the lamp's strip, and full screen at 1920x1080.
constexpr OutputSize sizes[] = {{640, 496}, {1280, 992}, {1920, 1488}, {1920, 1080}};

// With `changes`, the scaler is told each picture's changed rows, as the window is; going round
// from the last picture to the first it is not (that is no change the show made), and that one
// picture in 64 is drawn whole.
void present_refreshes(benchmark::State& state, const std::vector<Picture>& pictures,
                       const std::vector<retrace::platform::LineChanges>* changes = nullptr) {
  const OutputSize size = sizes[state.range(0)];
  std::vector<uint32_t> buffer(static_cast<size_t>(size.width) * size.height);
  const PixelBuffer out{buffer.data(), size.width, size.height, size.width};
  SoftwareScaler scaler;
  scaler.draw(pictures.back(), true, false, out);
  size_t next = 0;
  for (auto _ : state) {
    const retrace::platform::LineChanges* told = changes && next > 0 ? &(*changes)[next] : nullptr;
    benchmark::DoNotOptimize(scaler.draw(pictures[next], true, false, out, told).size());
    next = next + 1 == pictures.size() ? 0 : next + 1;
    benchmark::ClobberMemory();
  }
  state.SetLabel(std::to_string(size.width) + "x" + std::to_string(size.height));
}

void BM_SoftwarePresent_Show(benchmark::State& state) {
  present_refreshes(state, ShowPictures::get());
}
void BM_SoftwarePresent_ShowToldChanges(benchmark::State& state) {
  present_refreshes(state, ShowPictures::get(), &ShowPictures::stretch().changes);
}
void BM_SoftwarePresent_EveryRowChanged(benchmark::State& state) {
  static const std::vector<Picture> pictures = every_row_changed();
  present_refreshes(state, pictures);
}
void BM_SoftwarePresent_Unchanged(benchmark::State& state) {
  static const std::vector<Picture> pictures = {every_row_changed().front()};
  present_refreshes(state, pictures);
}

// The reference: one copy of the output's pixels.
void BM_CopyOfTheOutput(benchmark::State& state) {
  const OutputSize size = sizes[state.range(0)];
  const size_t bytes = static_cast<size_t>(size.width) * size.height * sizeof(uint32_t);
  std::vector<uint8_t> from(bytes, 1), to(bytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::ClobberMemory();
  }
  state.SetLabel(std::to_string(size.width) + "x" + std::to_string(size.height));
}

BENCHMARK(BM_SoftwarePresent_Show)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SoftwarePresent_ShowToldChanges)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SoftwarePresent_EveryRowChanged)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SoftwarePresent_Unchanged)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CopyOfTheOutput)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

}  // namespace
