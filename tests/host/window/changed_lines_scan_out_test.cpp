// The window's scan-out, which rewrites only the lines that changed in pictures that go to the
// window and come back, against the plain scan-out of every refresh of the built-in show: the
// prompt in text mode, the show's start and its effects, on both adapters, with the pictures
// passed through the window's mailbox as the window takes them, leaves some and draws over one.
// On the window's side, the scaler told which lines changed draws what one that compares every
// row draws.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "app/common/builtin_show.h"
#include "host/session/run_program.h"
#include "host/session/typed_keys.h"
#include "host/window/software_scaler.h"
#include "host/window/window_mailbox.h"
#include "platform/machine.h"
#include "platform/video/scan_out.h"

namespace retrace::host {
namespace {

class ScanOutComparer : public platform::MachineObserver {
 public:
  explicit ScanOutComparer(uint32_t last_frame) : last_frame_(last_frame) {}

  void frame_wait_began(platform::Machine&, uint32_t frame) override { frame_ = frame; }

  void retrace_began(platform::Machine& machine) override {
    ++refreshes_;
    platform::scan_out(machine.video(), machine.refresh_number(), expected_);
    scan_out_.scan_out(machine.video(), machine.refresh_number(), show_side_);
    scan_out_.describe_last(show_changes_);
    if (show_side_.width != expected_.width || show_side_.height != expected_.height ||
        show_side_.pixels != expected_.pixels) {
      ++wrong_refreshes_;
      if (first_wrong_ == 0) first_wrong_ = refreshes_;
    }
    written_lines_ += scan_out_.lines_written();
    all_lines_ += static_cast<uint64_t>(expected_.height);
    // Now and then the window draws over the picture it is given (its message bar).
    if (refreshes_ % 97 == 0 && !show_side_.pixels.empty()) {
      show_side_.pixels[show_side_.pixels.size() / 2] ^= 0x123456;
      scan_out_.forget(show_side_);
      show_changes_.source = 0;
    }
    mailbox_.post_picture(show_side_, false, &show_changes_);
    // The window takes most pictures and leaves some to be replaced (dropped), so the pictures
    // come back in changing orders.
    bool lamp = false;
    if (refreshes_ % 5 != 0 && mailbox_.take_picture(window_side_, lamp, &window_changes_)) {
      told_.draw(window_side_, true, false, told_out_.buffer(), &window_changes_);
      comparing_.draw(window_side_, true, false, comparing_out_.buffer());
      if (refreshes_ % 7 == 0 && told_out_.pixels != comparing_out_.pixels) {
        ++wrong_draws_;
        if (first_wrong_draw_ == 0) first_wrong_draw_ = refreshes_;
      }
    }
    if (frame_ >= last_frame_) throw platform::MachineStop{ExitStatus::done, ""};
  }

  void keystroke_awaited(platform::Machine&) override {
    throw platform::MachineStop{ExitStatus::usage, "no key left"};
  }

  uint64_t refreshes_ = 0;
  uint64_t wrong_refreshes_ = 0;
  uint64_t first_wrong_ = 0;
  uint64_t written_lines_ = 0;
  uint64_t all_lines_ = 0;
  uint64_t wrong_draws_ = 0;
  uint64_t first_wrong_draw_ = 0;

 private:
  // A window's pixels: its size, but not a row wider (the scaler takes a pitch).
  struct Output {
    std::vector<uint32_t> pixels = std::vector<uint32_t>(size_t{800} * 600);
    PixelBuffer buffer() { return {pixels.data(), 800, 600, 800}; }
  };

  uint32_t last_frame_;
  uint32_t frame_ = 0;
  platform::ChangedLinesScanOut scan_out_;
  WindowMailbox mailbox_;
  platform::Picture expected_, show_side_, window_side_;
  platform::LineChanges show_changes_, window_changes_;
  SoftwareScaler told_, comparing_;
  Output told_out_, comparing_out_;
};

TEST(ChangedLinesScanOut, EveryPictureIsThePlainScanOutOfItsRefreshAndIsDrawnTheSame) {
  for (const auto kind : {platform::AdapterKind::vga, platform::AdapterKind::ega}) {
    SCOPED_TRACE(kind == platform::AdapterKind::vga ? "vga" : "ega");
    auto data = std::make_shared<platform::MemoryDataSource>();
    for (BuiltinFile& file : builtin_show_files()) data->add(file.name, std::move(file.bytes));
    platform::Machine machine({kind, data});
    std::string error;
    TypedKeyFeeder keys(*parse_typed_keys("y", error));
    keys.preload(machine);
    auto program = std::make_unique<Program>(machine);
    ScanOutComparer comparer(3000);
    machine.set_observer(&comparer);
    run_program(machine, *program);
    machine.set_observer(nullptr);
    EXPECT_GE(comparer.refreshes_, 3000u);
    EXPECT_EQ(comparer.wrong_refreshes_, 0u) << "first at refresh " << comparer.first_wrong_;
    EXPECT_EQ(comparer.wrong_draws_, 0u) << "first at refresh " << comparer.first_wrong_draw_;
    // It saves work: most lines of most pictures are kept.
    EXPECT_LT(comparer.written_lines_ * 2, comparer.all_lines_);
    std::printf("[ report ] %llu of %llu lines written\n",
                static_cast<unsigned long long>(comparer.written_lines_),
                static_cast<unsigned long long>(comparer.all_lines_));
  }
}

}  // namespace
}  // namespace retrace::host
