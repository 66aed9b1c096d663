// The split screen's set-up as the program leaves the adapter at the first frame, on VGA and EGA.
#include <gtest/gtest.h>

#include <vector>

#include "platform/video/attribute_controller.h"
#include "support/fixture_show.h"
#include "support/show_run.h"

namespace retrace {
namespace {

using platform::AdapterKind;
using test_support::ShowRun;
using test_support::ShowSetup;

// Runs the show on an emulated adapter up to its first frame, then checks two records of it. One
// is the list of CRTC writes made before that frame, rebuilt from the port trace; the other is a
// snapshot of CRTC and attribute registers taken in the frame callback. The two can differ, since
// an adapter may ignore part of a write. A wrapped data source lets a test change the machine just
// before the set-up runs.
struct CrtcWrite {
  uint8_t index;
  uint8_t value;
  bool operator==(const CrtcWrite&) const = default;
};

// The program's CRTC writes before the first frame, paired index with value.
std::vector<CrtcWrite> set_up_writes(const ShowRun& run) {
  std::vector<CrtcWrite> writes;
  uint8_t index = 0;
  for (const auto& w : run.writes) {
    // Frame 0 marks writes made before the first frame; the scan stops at the first later one, so
    // it relies on the trace being in time order.
    if (w.frame != 0) break;
    // The index stays selected until the next 3D4h write, as on the adapter: 13h to 3D4h, then 50h
    // to 3D5h, gives {13h, 50h}.
    if (w.port == 0x3D4) index = w.value;
    if (w.port == 0x3D5) writes.push_back({index, w.value});
  }
  return writes;
}

struct Registers {
  std::array<uint8_t, 25> crtc{};
  std::array<uint8_t, 21> attributes{};
};

// The picture is opened in the step before the split screen's set-up: a test may meddle there.
class PictureOpenSpy : public platform::DataSource {
 public:
  PictureOpenSpy(std::shared_ptr<platform::DataSource> inner, std::function<void()> on_open)
      : inner_(std::move(inner)), on_open_(std::move(on_open)) {}
  std::unique_ptr<platform::DataFile> open(const std::string& name, platform::OpenError& error,
                                           std::string& reason) override {
    // The callback runs before the inner open, so its change is in place by the time the picture
    // is loaded.
    if (platform::dos_name_key(name) == "BILD.PCM") on_open_();
    return inner_->open(name, error, reason);
  }
  bool contains(const std::string& name) const override { return inner_->contains(name); }
  std::string describe() const override { return inner_->describe(); }

 private:
  std::shared_ptr<platform::DataSource> inner_;
  std::function<void()> on_open_;
};

ShowRun run_to_first_frame(AdapterKind adapter, Registers& at_frame_1,
                           std::function<void(platform::Machine&)> before_set_up = {}) {
  ShowSetup setup;
  setup.adapter = adapter;
  setup.esc_at = 1;
  setup.on_frame = [&](platform::Machine& m, const Program&, uint32_t) {
    // 25 registers reach index 18h, the line compare.
    for (int i = 0; i < 25; ++i) at_frame_1.crtc[i] = m.video().crtc().reg(i);
    for (uint8_t i = 0; i < 21; ++i) at_frame_1.attributes[i] = m.video().attributes().reg(i);
  };
  platform::Machine* machine = nullptr;
  setup.on_start = [&](platform::Machine& m) { machine = &m; };
  setup.data = test_support::FixtureShow().memory();
  if (before_set_up) {
    // Captures the pointer by reference: it is still null here and is filled in by on_start once
    // the show runs.
    setup.data = std::make_shared<PictureOpenSpy>(setup.data, [&] { before_set_up(*machine); });
  }
  return test_support::run_show(setup);
}

TEST(DisplaySetUp, VgaRegisters) {
  Registers r;
  const ShowRun run = run_to_first_frame(AdapterKind::vga, r);
  // With a single frame, the snapshot cannot have been overwritten by a later one.
  ASSERT_EQ(run.frames.size(), 1u);
  EXPECT_EQ(set_up_writes(run),
            (std::vector<CrtcWrite>{
                {0x13, 0x50}, {0x07, 0x01}, {0x09, 0x80}, {0x18, 0xBE}, {0x0C, 0x7D}}));
  EXPECT_EQ(r.crtc[0x13], 0x50);
  EXPECT_EQ(r.crtc[0x07] & 0x10, 0) << "line compare bit 8";
  EXPECT_EQ(r.crtc[0x07], 0x0F) << "write-protected: only bit 4 takes the write";
  EXPECT_EQ(r.crtc[0x09], 0x80) << "bit 6 cleared, double scanning kept";
  EXPECT_EQ(r.crtc[0x18], 0xBE);
  // With 0Dh at zero the start address is 7D00h, offset 32000.
  EXPECT_EQ(r.crtc[0x0C], 0x7D);
  EXPECT_EQ(r.crtc[0x0D], 0x00);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(r.attributes[i], i) << "palette " << i;
  // Equal entries give every pixel with its plane 3 bit set one colour, whatever planes 0 to 2
  // hold.
  for (int i = 8; i < 16; ++i) EXPECT_EQ(r.attributes[i], 0x17) << "palette " << i;
  EXPECT_EQ(r.attributes[platform::AttributeController::color_plane_enable_index], 0x08);
}

TEST(DisplaySetUp, EgaRegisters) {
  Registers r;
  const ShowRun run = run_to_first_frame(AdapterKind::ega, r);
  ASSERT_EQ(run.frames.size(), 1u);
  EXPECT_EQ(set_up_writes(run),
            (std::vector<CrtcWrite>{{0x13, 0x50}, {0x07, 0x01}, {0x18, 0x5F}, {0x0C, 0x7D}}));
  EXPECT_EQ(r.crtc[0x13], 0x50);
  EXPECT_EQ(r.crtc[0x07], 0x01);
  EXPECT_EQ(r.crtc[0x09], 0x00) << "not written on EGA";
  EXPECT_EQ(r.crtc[0x18], 0x5F);
  EXPECT_EQ(r.crtc[0x0C], 0x7D);
  EXPECT_EQ(r.crtc[0x0D], 0x00);
  for (int i = 8; i < 16; ++i) EXPECT_EQ(r.attributes[i], 0x17) << "palette " << i;
  EXPECT_EQ(r.attributes[platform::AttributeController::color_plane_enable_index], 0x08);
}

TEST(DisplaySetUp, AdapterIsToldByTheOverscanAnswer) {
  // A VGA whose overscan register happens to hold ACh answers 1008h as an EGA would seem to.
  Registers r;
  const ShowRun run = run_to_first_frame(AdapterKind::vga, r, [](platform::Machine& m) {
    m.video().attributes().set_register(platform::AttributeController::overscan_index, 0xAC);
  });
  ASSERT_EQ(run.frames.size(), 1u);
  // The adapter is still a VGA, yet the list is the EGA one: no write to 09h, and 5Fh as line
  // compare.
  EXPECT_EQ(set_up_writes(run),
            (std::vector<CrtcWrite>{{0x13, 0x50}, {0x07, 0x01}, {0x18, 0x5F}, {0x0C, 0x7D}}));
}

}  // namespace
}  // namespace retrace
