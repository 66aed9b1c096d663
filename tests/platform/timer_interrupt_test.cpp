// Timer channel 0 and its interrupt: the period, what holds a request (the interrupt flag, the
// mask, a service not yet ended) and how the vector table entry 08h decides who runs.
#include <gtest/gtest.h>

#include <vector>

#include "platform/machine.h"
#include "platform_test_support.h"

namespace retrace::platform {
namespace {

using namespace test_support;

constexpr uint16_t divisor = 72;
constexpr FarPointer program_handler{0x1000, 0x0100};
constexpr FarPointer vector_08h_offset{0x0000, 0x0020};
constexpr FarPointer vector_08h_segment{0x0000, 0x0022};

class TimerInterrupt : public ::testing::Test {
 protected:
  void SetUp() override {
    machine_ = make_machine(AdapterKind::vga);
    m().install_handler(program_handler, [this] {
      delivery_times.push_back(m().clock().now());
      if (end_of_interrupt) m().out(interrupt_command_port, 0x20);
    });
  }
  Machine& m() { return *machine_; }
  uint64_t clocks(uint64_t n) const { return machine_->clock().units_from_timer_clocks(n); }
  // The sample player's start: its handler on vector 08h, only IRQ 0 passing, divisor 72.
  void start_fast_timer() {
    m().disable_interrupts();
    m().dos().set_interrupt_vector(0x08, program_handler);
    m().out(interrupt_mask_port, 0xFE);
    m().out(timer_mode_port, 0x36);
    m().out(timer_channel_0_port, static_cast<uint8_t>(divisor));
    m().out(timer_channel_0_port, 0x00);
  }
  uint32_t bios_ticks() {
    return m().read_word(Bios::tick_count_address) | uint32_t{m().read_word({0x0040, 0x006E})}
                                                         << 16;
  }

  std::unique_ptr<Machine> machine_;
  std::vector<uint64_t> delivery_times;
  bool end_of_interrupt = true;
};

TEST_F(TimerInterrupt, DivisorSeventyTwoInterruptsEverySeventyTwoClocks) {
  m().advance_to(clocks(1000));
  start_fast_timer();
  m().enable_interrupts();
  m().advance_to(clocks(1000 + 500 * divisor));
  ASSERT_EQ(delivery_times.size(), 500u);
  for (size_t k = 0; k < delivery_times.size(); ++k) {
    ASSERT_EQ(delivery_times[k], clocks(1000 + divisor * (k + 1))) << "interrupt " << k;
  }
  EXPECT_EQ(m().timer().channel_0_divisor(), divisor);
}

TEST_F(TimerInterrupt, TheInterruptFlagHoldsOneRequestUntilItIsSet) {
  start_fast_timer();
  m().advance_to(clocks(10 * divisor + 5));
  EXPECT_TRUE(delivery_times.empty());
  m().enable_interrupts();
  EXPECT_EQ(delivery_times, (std::vector<uint64_t>{clocks(10 * divisor + 5)}));
  m().advance_to(clocks(11 * divisor));  // and the period goes on as before
  EXPECT_EQ(delivery_times.size(), 2u);
  EXPECT_EQ(delivery_times.back(), clocks(11 * divisor));
}

TEST_F(TimerInterrupt, TheMaskHoldsOneRequestUntilItIsCleared) {
  start_fast_timer();
  m().out(interrupt_mask_port, 0xFF);
  m().enable_interrupts();
  m().advance_to(clocks(10 * divisor + 5));
  EXPECT_TRUE(delivery_times.empty());
  m().out(interrupt_mask_port, 0xFE);
  EXPECT_EQ(delivery_times, (std::vector<uint64_t>{clocks(10 * divisor + 5)}));
}

TEST_F(TimerInterrupt, NoSecondDeliveryBeforeTheEndOfInterrupt) {
  end_of_interrupt = false;
  start_fast_timer();
  m().enable_interrupts();
  m().advance_to(clocks(10 * divisor + 5));
  EXPECT_EQ(delivery_times, (std::vector<uint64_t>{clocks(divisor)}));
  m().out(interrupt_command_port, 0x20);  // the held request follows at once
  EXPECT_EQ(delivery_times.size(), 2u);
  EXPECT_EQ(delivery_times.back(), clocks(10 * divisor + 5));
}

TEST_F(TimerInterrupt, HandlersRunWithInterruptsDisabledAndReturnToTheFlagAsItWas) {
  bool flag_inside = true;
  m().install_handler(program_handler, [&] {
    flag_inside = m().interrupts_enabled();
    m().out(interrupt_command_port, 0x20);
  });
  start_fast_timer();
  m().enable_interrupts();
  m().advance_to(clocks(divisor));
  EXPECT_FALSE(flag_inside);
  EXPECT_TRUE(m().interrupts_enabled());
}

TEST_F(TimerInterrupt, WritingTheSavedVectorBackRestoresTheOldHandler) {
  const FarPointer old = m().dos().get_interrupt_vector(0x08);
  EXPECT_EQ(old, Bios::timer_handler_address);
  start_fast_timer();
  EXPECT_EQ(m().dos().get_interrupt_vector(0x08), program_handler);
  m().enable_interrupts();
  const uint32_t ticks_before = bios_ticks();
  m().advance_to(clocks(100 * divisor));
  EXPECT_EQ(delivery_times.size(), 100u);
  EXPECT_EQ(bios_ticks(), ticks_before);

  // As the program's stop does it: offset word, then segment word, with interrupts disabled.
  m().disable_interrupts();
  m().write_word(vector_08h_offset, old.offset);
  m().write_word(vector_08h_segment, old.segment);
  m().out(timer_mode_port, 0x36);
  m().out(timer_channel_0_port, 0x00);
  m().out(timer_channel_0_port, 0x00);
  m().enable_interrupts();
  EXPECT_EQ(m().dos().get_interrupt_vector(0x08), old);
  m().advance_to(clocks(100 * divisor + 3 * 65536));
  EXPECT_EQ(delivery_times.size(), 100u);
  EXPECT_EQ(bios_ticks(), ticks_before + 3);
}

TEST_F(TimerInterrupt, AVectorToNoCodeStopsTheMachineWithAMessage) {
  m().dos().set_interrupt_vector(0x08, {0x2000, 0x0000});
  try {
    m().advance_to(clocks(65536));
    FAIL() << "the interrupt went nowhere silently";
  } catch (const MachineStop& stop) {
    EXPECT_NE(stop.message.find("2000:0000"), std::string::npos) << stop.message;
  }
}

// The vector is read at every delivery: the code it names then is what runs, however often the
// same vector was delivered before.
TEST_F(TimerInterrupt, EachDeliveryRunsWhatTheVectorNamesThen) {
  start_fast_timer();
  m().enable_interrupts();
  m().advance_to(clocks(10 * divisor));
  EXPECT_EQ(delivery_times.size(), 10u);

  // The same code under another segment and offset.
  m().dos().set_interrupt_vector(0x08, {0x1010, 0x0000});
  m().advance_to(clocks(20 * divisor));
  EXPECT_EQ(delivery_times.size(), 20u);

  // Code put anew where the vector points replaces what was there.
  int replaced = 0;
  m().install_handler(program_handler, [&] {
    ++replaced;
    m().out(interrupt_command_port, 0x20);
  });
  m().advance_to(clocks(25 * divisor));
  EXPECT_EQ(replaced, 5);
  EXPECT_EQ(delivery_times.size(), 20u);

  // And a vector moved to where no code is stops the machine at the next delivery.
  m().dos().set_interrupt_vector(0x08, {0x2000, 0x0000});
  EXPECT_THROW(m().advance_to(clocks(26 * divisor)), MachineStop);
  EXPECT_EQ(replaced, 5);
}

TEST(TimerAtPowerOn, TheBiosHandlerCountsTicksAtDivisor65536) {
  auto m = make_machine(AdapterKind::ega);
  EXPECT_EQ(m->timer().channel_0_divisor(), 65536u);
  EXPECT_EQ(m->dos().get_interrupt_vector(0x08), Bios::timer_handler_address);
  EXPECT_EQ(m->interrupt_controller().mask(), 0xFC);
  EXPECT_TRUE(m->interrupts_enabled());
  const uint64_t units = m->clock().units_from_timer_clocks(65536);
  m->advance_to(5 * units - 1);
  EXPECT_EQ(m->read_word(Bios::tick_count_address), 4);
  m->advance_to(5 * units);
  EXPECT_EQ(m->read_word(Bios::tick_count_address), 5);
  EXPECT_EQ(m->interrupt_controller().in_service(), 0) << "the BIOS handler ends its interrupt";
}

}  // namespace
}  // namespace retrace::platform
