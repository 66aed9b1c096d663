// The CRT controller: VGA's write protection of registers 0..7, the registers the program sets,
// and when a new start address takes effect.
#include <gtest/gtest.h>

#include <vector>

#include "platform/machine.h"
#include "platform/video/scan_out.h"
#include "platform_test_support.h"
#include "support/adapter_kind_print.h"

namespace retrace::platform {
namespace {

using namespace test_support;

struct ProtectionCase {
  AdapterKind kind;
  uint8_t index;
  uint8_t value;
  uint8_t expected;
};
void PrintTo(const ProtectionCase& c, std::ostream* os) {
  PrintTo(c.kind, os);
  *os << " register " << int(c.index) << " := " << int(c.value);
}

class CrtcWriteProtection : public ::testing::TestWithParam<ProtectionCase> {};

TEST_P(CrtcWriteProtection, OnlyWhatTheAdapterLetsThroughChanges) {
  const ProtectionCase& c = GetParam();
  auto m = make_machine(c.kind);
  m->bios().set_video_mode(video_mode_graphics);
  write_crtc(*m, c.index, c.value);
  EXPECT_EQ(m->video().crtc().reg(c.index), c.expected);
}

// VGA mode 0Eh sets 11h bit 7, which protects 0..7 but for bit 4 of 07h; EGA has no protection.
INSTANTIATE_TEST_SUITE_P(Cases, CrtcWriteProtection,
                         ::testing::Values(ProtectionCase{AdapterKind::vga, 0x07, 0x01, 0x0F},
                                           ProtectionCase{AdapterKind::vga, 0x07, 0xFF, 0x1F},
                                           ProtectionCase{AdapterKind::vga, 0x07, 0x00, 0x0F},
                                           ProtectionCase{AdapterKind::vga, 0x00, 0x12, 0x5F},
                                           ProtectionCase{AdapterKind::vga, 0x01, 0x12, 0x4F},
                                           ProtectionCase{AdapterKind::vga, 0x06, 0x12, 0xBF},
                                           ProtectionCase{AdapterKind::vga, 0x09, 0x80, 0x80},
                                           ProtectionCase{AdapterKind::vga, 0x13, 0x50, 0x50},
                                           ProtectionCase{AdapterKind::vga, 0x18, 0xBE, 0xBE},
                                           ProtectionCase{AdapterKind::ega, 0x07, 0x01, 0x01},
                                           ProtectionCase{AdapterKind::ega, 0x01, 0x12, 0x12}));

TEST(CrtcWriteProtection, ClearingBitSevenOfRegister11hLiftsIt) {
  auto m = make_machine(AdapterKind::vga);
  m->bios().set_video_mode(video_mode_graphics);
  write_crtc(*m, 0x11, static_cast<uint8_t>(m->video().crtc().reg(0x11) & 0x7F));
  write_crtc(*m, 0x07, 0x01);
  EXPECT_EQ(m->video().crtc().reg(0x07), 0x01);
}

class ProgramRegisters : public ::testing::TestWithParam<AdapterKind> {};

TEST_P(ProgramRegisters, LeaveRowsOf160BytesAndALineCompareWithHighBitsClear) {
  auto m = make_machine(GetParam());
  m->bios().set_video_mode(video_mode_graphics);
  set_up_split_screen(*m);
  const CrtController& crtc = m->video().crtc();
  EXPECT_EQ(crtc.row_pitch(), 160u);
  EXPECT_EQ(crtc.line_compare(), GetParam() == AdapterKind::vga ? 0xBEu : 0x5Fu);
  EXPECT_EQ(crtc.displayed_scan_lines(), GetParam() == AdapterKind::vga ? 400u : 200u);
  EXPECT_EQ(crtc.start_address(), display_start_base);
  if (GetParam() == AdapterKind::vga) {
    EXPECT_EQ(crtc.reg(0x09) & 0x40, 0);
    EXPECT_EQ(crtc.reg(0x09) & 0x80, 0x80) << "double scanning stays on";
  }
}

// Records the start address the adapter holds when each retrace begins, before it takes the new.
class LatchObserver : public MachineObserver {
 public:
  void retrace_began(Machine& m) override {
    latched_at_retrace.push_back(m.video().crtc().latched_start_address());
  }
  std::vector<uint16_t> latched_at_retrace;
};

TEST_P(ProgramRegisters, ANewStartAddressShowsFromTheNextRetraceOn) {
  auto m = program_screen(GetParam(), display_start_base);
  LatchObserver observer;
  m->set_observer(&observer);

  // As the program does it: the retrace ends, then both bytes are written.
  m->wait_retrace_end();
  write_start_address(*m, display_start_base + 1);
  EXPECT_EQ(m->video().crtc().latched_start_address(), display_start_base);
  m->wait_retrace_end();
  EXPECT_EQ(m->video().crtc().latched_start_address(), display_start_base + 1);

  // A value written during a retrace waits for the next one.
  m->poll_port_until(input_status_1_port, input_status_vertical_retrace,
                     input_status_vertical_retrace);
  write_start_address(*m, display_start_base + 2);
  m->poll_port_until(input_status_1_port, input_status_vertical_retrace, 0);
  EXPECT_EQ(m->video().crtc().latched_start_address(), display_start_base + 1);
  m->wait_retrace_end();
  EXPECT_EQ(m->video().crtc().latched_start_address(), display_start_base + 2);

  // What the host sees at each retrace is the refresh that ends there.
  // (The first wait began inside the retrace that program_screen advanced to.)
  const std::vector<uint16_t> expected{display_start_base, display_start_base + 1,
                                       display_start_base + 1};
  EXPECT_EQ(observer.latched_at_retrace, expected);
  m->set_observer(nullptr);
}

TEST_P(ProgramRegisters, TheScanOutFollowsTheLatchedStartNotTheWrittenOne) {
  auto m = program_screen(GetParam(), display_start_base);
  VideoMemory& memory = m->video().memory();
  memory.planes[3][display_start_base] = 0xFF;  // white at the top left of the old start only
  write_start_address(*m, display_start_base + 80);

  Picture before, after;
  scan_out(m->video(), m->refresh_number(), before);
  m->advance_to_next_retrace();
  scan_out(m->video(), m->refresh_number(), after);
  EXPECT_EQ(before.pixels[0], 0xFFFFFFu);
  EXPECT_EQ(after.pixels[0], 0x000000u);
}

TEST_P(ProgramRegisters, AModeSetTakesItsStartAddressAtOnce) {
  auto m = make_machine(GetParam());
  m->bios().set_video_mode(video_mode_text);
  write_start_address(*m, 0x1234);
  m->advance_to_next_retrace();
  ASSERT_EQ(m->video().crtc().latched_start_address(), 0x1234);
  m->bios().set_video_mode(video_mode_graphics);
  EXPECT_EQ(m->video().crtc().start_address(), 0);
  EXPECT_EQ(m->video().crtc().latched_start_address(), 0);
}

INSTANTIATE_TEST_SUITE_P(Adapters, ProgramRegisters,
                         ::testing::Values(AdapterKind::vga, AdapterKind::ega),
                         [](const auto& info) { return adapter_name(info.param); });

}  // namespace
}  // namespace retrace::platform
