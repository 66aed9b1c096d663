// Timer channel 2 in mode 0 behind port 61h: each count drives the speaker line low for exactly
// that many timer clocks, and the edges the host gets carry those exact times.
#include <gtest/gtest.h>

#include <vector>

#include "platform/machine.h"
#include "platform_test_support.h"
#include "support/adapter_kind_print.h"

namespace retrace::platform {

// Failure messages show edges readably.
void PrintTo(const SpeakerEdge& e, std::ostream* os) {
  *os << (e.high ? "rise@" : "fall@") << e.time;
}

namespace {

using namespace test_support;

constexpr uint8_t speaker_bits = 0x03;  // gate channel 2, connect its output
constexpr uint8_t channel_2_mode_0 = 0xB0;

class SpeakerTimer : public ::testing::TestWithParam<AdapterKind> {
 protected:
  void SetUp() override { machine_ = listening_machine(); }
  // A machine whose speaker edges are kept, as they are for a host that plays or records sound.
  std::unique_ptr<Machine> listening_machine() {
    auto machine = make_machine(GetParam());
    machine->speaker().keep_edges(true);
    return machine;
  }
  Machine& m() { return *machine_; }
  uint64_t clocks(uint64_t n) const { return machine_->clock().units_from_timer_clocks(n); }
  void write_count(uint32_t count) {
    m().out(timer_channel_2_port, static_cast<uint8_t>(count));
    m().out(timer_channel_2_port, static_cast<uint8_t>(count >> 8));
  }
  std::vector<SpeakerEdge> edges_until(uint64_t time) {
    m().advance_to(time);
    m().speaker().update(m().clock().now());
    return m().speaker().take_edges();
  }
  std::unique_ptr<Machine> machine_;
};

TEST_P(SpeakerTimer, StartsSilent) {
  EXPECT_EQ(m().in(system_control_port)&speaker_bits, 0);
  EXPECT_FALSE(m().speaker().line_high());
}

TEST_P(SpeakerTimer, EachCountHoldsTheLineLowForExactlyThatManyClocks) {
  struct Case {
    uint16_t written;
    uint64_t low_clocks;
  };
  for (const Case c : {Case{0, 65536}, Case{1, 1}, Case{63, 63}, Case{2, 2}, Case{1000, 1000}}) {
    SCOPED_TRACE(::testing::Message() << "count " << c.written);
    machine_ = listening_machine();
    const uint64_t write_time = clocks(5000);
    m().advance_to(write_time);
    m().out(system_control_port, static_cast<uint8_t>(m().in(system_control_port) | speaker_bits));
    m().out(timer_mode_port, channel_2_mode_0);
    write_count(c.written);
    m().speaker().take_edges();  // the set-up's own edges
    EXPECT_FALSE(m().speaker().line_high());

    const uint64_t rise = write_time + clocks(c.low_clocks);
    EXPECT_FALSE(m().timer().channel_2_output(rise - 1));
    EXPECT_TRUE(m().timer().channel_2_output(rise));
    const std::vector<SpeakerEdge> edges = edges_until(rise + clocks(100));
    EXPECT_EQ(edges, (std::vector<SpeakerEdge>{{rise, true}}));
  }
}

TEST_P(SpeakerTimer, ACountWrittenBetweenClockEdgesStartsOnTheNextEdge) {
  const uint64_t write_time = clocks(5000) + 1;
  m().advance_to(write_time);
  m().out(system_control_port, speaker_bits);
  m().out(timer_mode_port, channel_2_mode_0);
  write_count(10);
  const std::vector<SpeakerEdge> edges = edges_until(write_time + clocks(100));
  // Up at the gate and down at the mode word in the same instant is no pulse at all.
  EXPECT_EQ(edges, (std::vector<SpeakerEdge>{{clocks(5011), true}}));
}

TEST_P(SpeakerTimer, TheLineIsHighOnlyWhilePort61hConnectsTheSpeaker) {
  m().out(timer_mode_port, channel_2_mode_0);
  m().out(system_control_port, 0x01);  // gate only
  write_count(10);
  EXPECT_TRUE(edges_until(clocks(100)).empty());
  EXPECT_TRUE(m().timer().channel_2_output(clocks(100)));
  m().out(system_control_port, speaker_bits);
  EXPECT_EQ(m().speaker().take_edges(), (std::vector<SpeakerEdge>{{clocks(100), true}}));
  m().advance_to(clocks(150));
  m().out(system_control_port, 0x00);
  // Taken into a vector of the host's: what it held goes, the edges since the last take come.
  std::vector<SpeakerEdge> taken = {{1, true}, {2, false}};
  m().speaker().take_edges(taken);
  EXPECT_EQ(taken, (std::vector<SpeakerEdge>{{clocks(150), false}}));
  m().advance_to(clocks(170));
  m().out(system_control_port, speaker_bits);
  m().speaker().take_edges(taken);
  EXPECT_EQ(taken, (std::vector<SpeakerEdge>{{clocks(170), true}}));
  m().speaker().take_edges(taken);
  EXPECT_TRUE(taken.empty());
}

TEST_P(SpeakerTimer, AClosedGateHoldsTheCount) {
  m().out(system_control_port, 0x02);  // speaker connected, gate low
  m().out(timer_mode_port, channel_2_mode_0);
  write_count(10);
  m().advance_to(clocks(50));
  EXPECT_FALSE(m().timer().channel_2_output(clocks(50)));
  m().out(system_control_port, speaker_bits);
  m().speaker().take_edges();
  EXPECT_EQ(edges_until(clocks(100)), (std::vector<SpeakerEdge>{{clocks(60), true}}));
}

// The sample player's pattern: channel 0 at divisor 72, and each tick's handler writes the next
// count to channel 2. The edges must fall on the ticks and rise exactly `count` clocks later.
TEST_P(SpeakerTimer, CountsWrittenOnEveryTickGiveExactEdges) {
  constexpr uint16_t divisor = 72;
  const std::vector<uint16_t> counts{63, 1, 0, 10, 72, 71, 5, 40, 63, 1};
  const FarPointer handler{0x1000, 0x0100};
  size_t next = 0;
  std::vector<uint64_t> tick_times;
  m().install_handler(handler, [&] {
    tick_times.push_back(m().clock().now());
    if (next < counts.size()) write_count(counts[next++]);
    m().out(interrupt_command_port, 0x20);
  });
  m().disable_interrupts();
  m().dos().set_interrupt_vector(0x08, handler);
  m().out(interrupt_mask_port, 0xFE);
  m().out(system_control_port, static_cast<uint8_t>(m().in(system_control_port) | speaker_bits));
  m().out(timer_mode_port, channel_2_mode_0);
  m().out(timer_mode_port, 0x36);
  m().out(timer_channel_0_port, divisor);
  m().out(timer_channel_0_port, 0);
  m().speaker().take_edges();
  m().enable_interrupts();

  const std::vector<SpeakerEdge> edges = edges_until(clocks(divisor * (counts.size() + 1)) - 1);
  ASSERT_EQ(tick_times.size(), counts.size());
  std::vector<SpeakerEdge> expected;
  bool high = false;
  for (size_t k = 0; k < counts.size(); ++k) {
    EXPECT_EQ(tick_times[k], clocks(divisor * (k + 1))) << "tick " << k;
    const uint64_t tick = clocks(divisor * (k + 1));
    if (high) expected.push_back({tick, false});
    const uint32_t low_clocks = counts[k] == 0 ? 65536 : counts[k];
    high = low_clocks < divisor;
    if (high) expected.push_back({tick + clocks(low_clocks), true});
  }
  EXPECT_EQ(edges, expected);
}

INSTANTIATE_TEST_SUITE_P(Adapters, SpeakerTimer,
                         ::testing::Values(AdapterKind::vga, AdapterKind::ega),
                         [](const auto& info) { return adapter_name(info.param); });

}  // namespace
}  // namespace retrace::platform
