// CPU access to the planar video memory: the Map Mask, write modes 0 and 1 and the latches.
#include <gtest/gtest.h>

#include "platform/machine.h"
#include "platform_test_support.h"
#include "support/adapter_kind_print.h"

namespace retrace::platform {
namespace {

using namespace test_support;

class VideoMemoryTest : public ::testing::TestWithParam<AdapterKind> {
 protected:
  void SetUp() override {
    machine_ = make_machine(GetParam());
    machine_->bios().set_video_mode(video_mode_graphics);
  }
  uint8_t& plane_byte(int plane, uint16_t offset) {
    return machine_->video().memory().planes[plane][offset];
  }
  // Every plane holds a value of its own at `offset`, so an unwanted write shows.
  void mark(uint16_t offset, uint8_t base) {
    for (int p = 0; p < plane_count; ++p) plane_byte(p, offset) = static_cast<uint8_t>(base + p);
  }
  Machine& m() { return *machine_; }

 private:
  std::unique_ptr<Machine> machine_;
};

TEST_P(VideoMemoryTest, WriteModeZeroStoresTheByteInTheEnabledPlanesOnly) {
  const uint8_t masks[] = {0x01, 0x02, 0x04, 0x08, 0x0F, 0x05, 0x0A, 0x00};
  uint16_t offset = 1000;
  for (const uint8_t mask : masks) {
    SCOPED_TRACE(::testing::Message() << "map mask " << int{mask});
    mark(offset, 0x40);
    set_map_mask(m(), mask);
    m().write_byte({video_segment, offset}, 0xA5);
    for (int p = 0; p < plane_count; ++p) {
      const uint8_t expected = (mask & (1 << p)) ? 0xA5 : static_cast<uint8_t>(0x40 + p);
      EXPECT_EQ(plane_byte(p, offset), expected) << "plane " << p;
    }
    ++offset;
  }
}

TEST_P(VideoMemoryTest, TheMapMaskStaysSelectedForLaterDataWritesAlone) {
  m().out(sequencer_index_port, Sequencer::map_mask_index);
  for (int p = 0; p < plane_count; ++p) {
    m().out(sequencer_data_port, static_cast<uint8_t>(1 << p));
    // Other devices' indexes and memory reads in between do not move the sequencer's index.
    write_crtc(m(), 0x0C, 0x00);
    set_write_mode(m(), 0);
    m().read_byte({video_segment, 0});
    m().write_byte({video_segment, static_cast<uint16_t>(2000 + p)},
                   static_cast<uint8_t>(0x11 * (p + 1)));
  }
  EXPECT_EQ(m().in(sequencer_index_port), Sequencer::map_mask_index);
  for (int p = 0; p < plane_count; ++p) {
    for (int q = 0; q < plane_count; ++q) {
      const uint8_t expected = p == q ? static_cast<uint8_t>(0x11 * (p + 1)) : 0;
      EXPECT_EQ(plane_byte(p, static_cast<uint16_t>(2000 + q)), expected)
          << "plane " << p << ", byte written with plane " << q << " enabled";
    }
  }
}

TEST_P(VideoMemoryTest, WriteModeOneCopiesAllFourPlanesThroughTheLatches) {
  constexpr uint16_t source = 16000, destination = 0, length = 8000;
  auto source_value = [](int plane, int i) {
    return static_cast<uint8_t>(i * 7 + plane * 61 + (i >> 8));
  };
  for (int i = 0; i < length; ++i)
    for (int p = 0; p < plane_count; ++p)
      plane_byte(p, static_cast<uint16_t>(source + i)) = source_value(p, i);

  set_map_mask(m(), 0x0F);
  set_write_mode(m(), 1);
  for (int i = 0; i < length; ++i) {
    m().read_byte({video_segment, static_cast<uint16_t>(source + i)});
    // What the processor writes plays no part in write mode 1.
    m().write_byte({video_segment, static_cast<uint16_t>(destination + i)},
                   static_cast<uint8_t>(i & 1 ? 0xFF : 0x00));
  }
  int wrong = 0;
  for (int i = 0; i < length; ++i)
    for (int p = 0; p < plane_count; ++p)
      if (plane_byte(p, static_cast<uint16_t>(destination + i)) != source_value(p, i)) ++wrong;
  EXPECT_EQ(wrong, 0) << "bytes not copied through the latches";
}

TEST_P(VideoMemoryTest, WriteModeOneStoresTheLatchesInTheEnabledPlanesOnly) {
  mark(300, 0x80);
  mark(400, 0x20);
  set_map_mask(m(), 0x05);
  set_write_mode(m(), 1);
  m().read_byte({video_segment, 300});
  m().write_byte({video_segment, 400}, 0x00);
  EXPECT_EQ(plane_byte(0, 400), 0x80);
  EXPECT_EQ(plane_byte(1, 400), 0x21);
  EXPECT_EQ(plane_byte(2, 400), 0x82);
  EXPECT_EQ(plane_byte(3, 400), 0x23);
}

TEST_P(VideoMemoryTest, AReadAnswersFromPlaneZeroAndModeZeroComesBack) {
  mark(500, 0x30);
  set_write_mode(m(), 1);
  EXPECT_EQ(m().read_byte({video_segment, 500}), 0x30);  // read map select 0 after the mode set
  set_write_mode(m(), 0);
  set_map_mask(m(), 0x0F);
  m().write_byte({video_segment, 600}, 0x5C);
  for (int p = 0; p < plane_count; ++p) EXPECT_EQ(plane_byte(p, 600), 0x5C) << "plane " << p;
}

INSTANTIATE_TEST_SUITE_P(Adapters, VideoMemoryTest,
                         ::testing::Values(AdapterKind::vga, AdapterKind::ega),
                         [](const auto& info) { return adapter_name(info.param); });

}  // namespace
}  // namespace retrace::platform
