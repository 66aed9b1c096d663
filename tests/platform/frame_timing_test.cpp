// Input Status #1 and the refresh timing on the virtual clock: exact line and frame lengths, the
// vertical retrace on its lines, and no drift however many frames pass.
#include <gtest/gtest.h>

#include "platform/machine.h"
#include "platform_test_support.h"
#include "support/adapter_kind_print.h"

namespace retrace::platform {
namespace {

using namespace test_support;

struct TimingCase {
  AdapterKind kind;
  uint64_t dot_clock_hz;
  uint64_t dots_per_line;
  uint64_t lines_per_frame;
  uint64_t first_retrace_line;
  uint64_t retrace_lines;
};
void PrintTo(const TimingCase& c, std::ostream* os) {
  PrintTo(c.kind, os);
}

class FrameTiming : public ::testing::TestWithParam<TimingCase> {
 protected:
  void SetUp() override {
    const TimingCase& c = GetParam();
    machine_ = make_machine(c.kind);
    machine_->bios().set_video_mode(video_mode_graphics);
    const uint64_t units_per_second = machine_->clock().units_per_second();
    // A frame's length in units, from the dot clock alone; it must come out whole.
    const uint64_t dots_per_frame = c.dots_per_line * c.lines_per_frame;
    ASSERT_EQ(units_per_second % c.dot_clock_hz, 0u);
    line_ = units_per_second / c.dot_clock_hz * c.dots_per_line;
    frame_ = line_ * c.lines_per_frame;
    ASSERT_EQ(frame_ * c.dot_clock_hz, dots_per_frame * units_per_second);
    retrace_start_ = line_ * c.first_retrace_line;
    retrace_end_ = line_ * (c.first_retrace_line + c.retrace_lines);
  }
  bool in_retrace(uint64_t time) const {
    return machine_->input_status_at(time) & input_status_vertical_retrace;
  }
  std::unique_ptr<Machine> machine_;
  uint64_t line_ = 0, frame_ = 0, retrace_start_ = 0, retrace_end_ = 0;
};

TEST_P(FrameTiming, RetraceIsOnDuringItsLinesOnly) {
  for (const uint64_t frame : {uint64_t{0}, uint64_t{1}, uint64_t{7}, uint64_t{123456}}) {
    SCOPED_TRACE(::testing::Message() << "frame " << frame);
    const uint64_t top = frame * frame_;
    EXPECT_FALSE(in_retrace(top));
    EXPECT_FALSE(in_retrace(top + retrace_start_ - 1));
    EXPECT_TRUE(in_retrace(top + retrace_start_));
    EXPECT_TRUE(in_retrace(top + retrace_end_ - 1));
    EXPECT_FALSE(in_retrace(top + retrace_end_));
    EXPECT_FALSE(in_retrace(top + frame_ - 1));
  }
}

TEST_P(FrameTiming, ThePortShowsTheRetraceAsTimePasses) {
  Machine& m = *machine_;
  m.advance_to(3 * frame_ + retrace_start_ - 1);
  EXPECT_EQ(m.in(input_status_1_port)&input_status_vertical_retrace, 0);
  m.advance_to(3 * frame_ + retrace_start_);
  EXPECT_EQ(m.in(input_status_1_port)&input_status_vertical_retrace, input_status_vertical_retrace);
  m.advance_to(3 * frame_ + retrace_end_);
  EXPECT_EQ(m.in(input_status_1_port)&input_status_vertical_retrace, 0);
}

TEST_P(FrameTiming, FrameNsRetraceStartsAtExactlyNFramePeriods) {
  Machine& m = *machine_;
  constexpr uint64_t frames = 20000;  // over four minutes of refreshes
  uint64_t wrong_starts = 0, wrong_ends = 0;
  for (uint64_t n = 0; n < frames; ++n) {
    m.poll_port_until(input_status_1_port, input_status_vertical_retrace,
                      input_status_vertical_retrace);
    if (m.clock().now() != n * frame_ + retrace_start_) ++wrong_starts;
    m.poll_port_until(input_status_1_port, input_status_vertical_retrace, 0);
    if (m.clock().now() != n * frame_ + retrace_end_) ++wrong_ends;
  }
  EXPECT_EQ(wrong_starts, 0u);
  EXPECT_EQ(wrong_ends, 0u);
  EXPECT_EQ(m.refresh_number(), frames);

  // Far on, the retrace still starts where the frame count says.
  const uint64_t far = 1000000;
  m.advance_to(far * frame_);
  m.wait_retrace_end();
  EXPECT_EQ(m.clock().now(), far * frame_ + retrace_end_);
}

TEST_P(FrameTiming, AWaitThatCanNeverEndStopsTheMachine) {
  // Only the retrace bit changes: a wait for any other bit to be set, or on another port, would
  // hang a real machine and stops this one.
  struct Wait {
    uint16_t port;
    uint8_t mask, value;
  };
  for (const Wait w : {Wait{input_status_1_port, 0x01, 0x01}, Wait{input_status_1_port, 0x09, 0x09},
                       Wait{input_status_1_port, 0x00, 0x08}, Wait{0x60, 0x01, 0x01}}) {
    SCOPED_TRACE(::testing::Message() << "port " << w.port << " mask " << int{w.mask});
    try {
      machine_->poll_port_until(w.port, w.mask, w.value);
      ADD_FAILURE() << "the wait returned";
    } catch (const MachineStop& stop) {
      EXPECT_EQ(stop.status, ExitStatus::host_fault);
    }
  }
  // A wait that already holds, or whose other bits ask for 0, ends as a retrace wait does.
  const uint64_t before = machine_->clock().now();
  machine_->poll_port_until(input_status_1_port, 0x01, 0x00);
  EXPECT_EQ(machine_->clock().now(), before);
  machine_->poll_port_until(input_status_1_port, 0x09, 0x08);
  EXPECT_EQ(machine_->clock().now() % frame_, retrace_start_);
}

TEST_P(FrameTiming, WaitingForTheRetraceEndCountsFramesFromTheModeSet) {
  Machine& m = *machine_;
  m.advance_to(5 * frame_);
  m.bios().set_video_mode(video_mode_graphics);
  for (int i = 0; i < 3; ++i) m.wait_retrace_end();
  EXPECT_EQ(m.frame_number(), 3u);
  EXPECT_EQ(m.clock().now(), 7 * frame_ + retrace_end_);
}

INSTANTIATE_TEST_SUITE_P(Adapters, FrameTiming,
                         ::testing::Values(TimingCase{AdapterKind::vga, 25175000, 800, 449, 412, 2},
                                           TimingCase{AdapterKind::ega, 14318180, 912, 262, 224,
                                                      3}),
                         [](const auto& info) { return adapter_name(info.param.kind); });

}  // namespace
}  // namespace retrace::platform
