// The BIOS services: the video functions the program calls, what a service leaves alone, the
// keyboard services and the state the machine starts in.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/bios/keyboard_layout.h"
#include "platform/machine.h"
#include "platform_test_support.h"
#include "support/adapter_kind_print.h"

namespace retrace::platform {
namespace {

using namespace test_support;

class BiosTest : public ::testing::TestWithParam<AdapterKind> {
 protected:
  void SetUp() override { machine_ = make_machine(GetParam()); }
  Machine& m() { return *machine_; }
  uint8_t text_character(int row, int column) {
    return m().video().memory().planes[0][2 * (row * 80 + column)];
  }
  uint8_t text_attribute(int row, int column) {
    return m().video().memory().planes[1][2 * (row * 80 + column)];
  }
  void type(const std::string& text) {
    for (const char c : text) m().bios().teletype_output(static_cast<uint8_t>(c), 0, 0);
  }
  std::unique_ptr<Machine> machine_;
};

TEST_P(BiosTest, TheMachineStartsInClearedTextModeWithTheCursorTopLeft) {
  EXPECT_EQ(m().bios().video_mode(), video_mode_text);
  EXPECT_FALSE(m().video().graphics_mode());
  EXPECT_EQ(m().bios().cursor_row(), 0);
  EXPECT_EQ(m().bios().cursor_column(), 0);
  EXPECT_EQ(m().video().crtc().cursor_location(), 0);
  int wrong_cells = 0;
  for (int row = 0; row < 25; ++row)
    for (int column = 0; column < 80; ++column)
      if (text_character(row, column) != ' ' || text_attribute(row, column) != 0x07) ++wrong_cells;
  EXPECT_EQ(wrong_cells, 0);
  EXPECT_EQ(m().in(system_control_port)&0x03, 0) << "the speaker is off";
}

TEST_P(BiosTest, TeletypeOutputPutsCharactersAtTheCursor) {
  type("SOUND(Y/N)?");
  EXPECT_EQ(text_character(0, 0), 'S');
  EXPECT_EQ(text_character(0, 10), '?');
  EXPECT_EQ(text_attribute(0, 10), 0x07);
  EXPECT_EQ(m().bios().cursor_column(), 11);
  EXPECT_EQ(m().video().crtc().cursor_location(), 11);
  type("\r\nab");
  EXPECT_EQ(text_character(1, 0), 'a');
  EXPECT_EQ(text_character(1, 1), 'b');
  EXPECT_EQ(m().video().crtc().cursor_location(), 80 + 2);
}

TEST_P(BiosTest, TeletypeOutputScrollsAtTheBottom) {
  for (int row = 0; row < 25; ++row) {
    type(std::string(1, static_cast<char>('A' + row)));
    if (row < 24) type("\r\n");
  }
  type("\r\nz");
  EXPECT_EQ(text_character(0, 0), 'B');
  EXPECT_EQ(text_character(23, 0), 'Y');
  EXPECT_EQ(text_character(24, 0), 'z');
  EXPECT_EQ(m().bios().cursor_row(), 24);
}

TEST_P(BiosTest, TeletypeOutputInGraphicsModeLeavesVideoMemoryAlone) {
  m().bios().set_video_mode(video_mode_graphics);
  m().video().memory().planes[0][0] = 0x5A;
  m().video().memory().planes[1][160] = 0xA5;
  for (int i = 0; i < 30; ++i) type("x\r\n");
  EXPECT_EQ(m().video().memory().planes[0][0], 0x5A);
  EXPECT_EQ(m().video().memory().planes[1][160], 0xA5);
}

TEST_P(BiosTest, ModeSetToGraphicsClearsAllFourPlanes) {
  for (auto& plane : m().video().memory().planes) plane.fill(0xC3);
  m().bios().set_video_mode(video_mode_graphics);
  EXPECT_TRUE(m().video().graphics_mode());
  for (int p = 0; p < plane_count; ++p) {
    const auto& plane = m().video().memory().planes[p];
    EXPECT_EQ(std::count(plane.begin(), plane.end(), 0), static_cast<long>(plane.size()))
        << "plane " << p;
  }
}

TEST_P(BiosTest, ReadOverscanAnswersOnVgaOnly) {
  m().bios().set_video_mode(video_mode_graphics);
  uint8_t bh = 0xAC;
  m().bios().read_overscan_register(bh);
  if (GetParam() == AdapterKind::vga) {
    EXPECT_EQ(bh, m().video().attributes().reg(AttributeController::overscan_index));
    EXPECT_NE(bh, 0xAC);
  } else {
    EXPECT_EQ(bh, 0xAC);
  }
}

TEST_P(BiosTest, SetPaletteRegisterReachesPaletteAndPlaneEnable) {
  m().bios().set_video_mode(video_mode_graphics);
  set_plane_enable(m(), 0x08);
  EXPECT_EQ(m().video().attributes().plane_enable(), 0x08);
  set_up_palette(m());
  for (uint8_t r = 8; r <= 15; ++r) EXPECT_EQ(m().video().attributes().reg(r), 0x17) << int{r};
  for (uint8_t r = 0; r < 8; ++r) EXPECT_EQ(m().video().attributes().reg(r), r) << int{r};
  set_plane_enable(m(), 0x0F);
  EXPECT_EQ(m().video().attributes().plane_enable(), 0x0F);
}

// A service changes only what it is for: the devices' index registers stay as the program left
// them, so its next data write goes where it meant.
TEST_P(BiosTest, ServicesLeaveTheIndexRegistersWhereTheProgramPutThem) {
  struct Case {
    const char* name;
    std::function<void(Machine&)> call;
  };
  const Case cases[] = {
      {"mode 0Eh", [](Machine& m) { m.bios().set_video_mode(video_mode_graphics); }},
      {"mode 03h", [](Machine& m) { m.bios().set_video_mode(video_mode_text); }},
      {"palette", [](Machine& m) { m.bios().set_palette_register(0x12, 0x08); }},
      {"overscan",
       [](Machine& m) {
         uint8_t bh = 0xAC;
         m.bios().read_overscan_register(bh);
       }},
      {"teletype", [](Machine& m) { m.bios().teletype_output('x', 0, 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m().out(sequencer_index_port, Sequencer::map_mask_index);
    m().out(graphics_index_port, GraphicsController::mode_index);
    m().out(crtc_index_port, 0x0C);
    c.call(m());
    EXPECT_EQ(m().in(sequencer_index_port), Sequencer::map_mask_index);
    EXPECT_EQ(m().in(graphics_index_port), GraphicsController::mode_index);
    EXPECT_EQ(m().in(crtc_index_port), 0x0C);
    m().out(sequencer_data_port, 0x04);
    EXPECT_EQ(m().video().sequencer().map_mask(), 0x04);
  }
}

TEST_P(BiosTest, KeyboardServicesReturnWithInterruptsEnabled) {
  const auto key = key_for_character('y');
  ASSERT_TRUE(key.has_value());
  m().bios().push_key(static_cast<uint16_t>(key->scan_code << 8 | 'y'));

  m().disable_interrupts();
  const std::optional<uint16_t> waiting = m().bios().check_keystroke();
  EXPECT_TRUE(m().interrupts_enabled());
  ASSERT_TRUE(waiting.has_value());
  EXPECT_EQ(*waiting & 0xFF, 'y');
  EXPECT_EQ(m().bios().keys_buffered(), 1u) << "checking leaves the key queued";

  m().disable_interrupts();
  EXPECT_EQ(m().bios().read_keystroke() & 0xFF, 'y');
  EXPECT_TRUE(m().interrupts_enabled());
  EXPECT_EQ(m().bios().keys_buffered(), 0u);

  m().disable_interrupts();
  EXPECT_FALSE(m().bios().check_keystroke().has_value());
  EXPECT_TRUE(m().interrupts_enabled());
}

// Types a key from within a keystroke wait, as the window does.
class KeyPresser : public MachineObserver {
 public:
  void keystroke_awaited(Machine& m) override {
    ++waits;
    if (waits == 3) {
      m.key_event(0x31);  // N down
      m.key_event(0xB1);  // and up
    }
  }
  int waits = 0;
};

TEST_P(BiosTest, ReadKeystrokeWaitsAsTimePassesForAKeyFromTheKeyboard) {
  KeyPresser presser;
  m().set_observer(&presser);
  const uint64_t before = m().clock().now();
  const uint16_t key = m().bios().read_keystroke();
  m().set_observer(nullptr);
  EXPECT_EQ(key, 0x316E);  // scan code 31h, 'n'
  EXPECT_EQ(presser.waits, 3);
  EXPECT_GT(m().clock().now(), before);
  EXPECT_EQ(m().in(keyboard_data_port), 0xB1);
}

TEST_P(BiosTest, ReadKeystrokeWithNobodyToPressAKeyStopsInsteadOfHanging) {
  try {
    m().bios().read_keystroke();
    FAIL() << "returned without a key";
  } catch (const MachineStop& stop) {
    EXPECT_EQ(stop.status, ExitStatus::usage);
    EXPECT_FALSE(stop.message.empty());
  }
}

TEST_P(BiosTest, Port60hHoldsEscWhileTheKeyboardInterruptIsMasked) {
  m().out(interrupt_mask_port, 0xFE);
  m().key_event(scan_code_escape);
  EXPECT_EQ(m().in(keyboard_data_port), scan_code_escape);
  EXPECT_EQ(m().bios().keys_buffered(), 0u);
  m().key_event(scan_code_escape | break_code_bit);
  EXPECT_EQ(m().in(keyboard_data_port), scan_code_escape | break_code_bit);
}

INSTANTIATE_TEST_SUITE_P(Adapters, BiosTest, ::testing::Values(AdapterKind::vga, AdapterKind::ega),
                         [](const auto& info) { return adapter_name(info.param); });

}  // namespace
}  // namespace retrace::platform
