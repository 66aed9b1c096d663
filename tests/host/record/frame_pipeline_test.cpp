// The recorder's ring without any encoder: what the writer takes is what the caller handed over,
// in its order, whatever the workers' pace; the caller is held back when the ring is full; and a
// stage's failure ends the run without a hang, keeping its reason.
#include "host/record/frame_pipeline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace retrace {
namespace {

using host::FramePipeline;

// A fake stream: the caller writes an item's number into its slot, a worker doubles it (slowly
// for some items, so that the workers finish out of order) and the writer collects the results.
struct FakeStream {
  explicit FakeStream(size_t slots) : items(slots), prepared(slots) {}

  FramePipeline::Stages stages() {
    return {[this](int /*worker*/, size_t slot, std::string& why) {
              const int item = items[slot];
              if (item == fail_at) {
                why = "cannot encode item " + std::to_string(item);
                return false;
              }
              if (item % 3 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
              prepared[slot] = item * 2;
              return true;
            },
            [this](size_t slot, std::string& /*why*/) {
              std::lock_guard<std::mutex> guard(lock);
              written.push_back(prepared[slot]);
              ++writes;
              return true;
            }};
  }

  std::vector<int> items, prepared;
  int fail_at = -1;
  std::mutex lock;
  std::vector<int> written;
  std::atomic<int> writes{0};
};

struct PipelineCase {
  const char* name;
  int workers;
  size_t slots;
};

std::ostream& operator<<(std::ostream& out, const PipelineCase& c) {
  return out << c.name;
}

class FramePipelineTest : public testing::TestWithParam<PipelineCase> {};

TEST_P(FramePipelineTest, WritesEveryItemInTheOrderHandedOverWithinTheRing) {
  const PipelineCase& c = GetParam();
  FakeStream stream(c.slots);
  FramePipeline pipeline(c.workers, c.slots, stream.stages());
  EXPECT_EQ(pipeline.workers(), c.workers);
  constexpr int items = 200;
  for (int item = 0; item < items; ++item) {
    const std::optional<size_t> slot = pipeline.next_free();
    ASSERT_TRUE(slot.has_value());
    ASSERT_LT(*slot, c.slots);
    // Back-pressure: a slot is only given once the writer has taken what it held, so fewer
    // than the ring's size are on their way when the caller fills the next.
    ASSERT_LT(item - stream.writes.load(), static_cast<int>(c.slots)) << "item " << item;
    stream.items[*slot] = item;
    pipeline.hand_over(*slot);
  }
  pipeline.finish();
  EXPECT_FALSE(pipeline.failed());
  ASSERT_EQ(stream.written.size(), static_cast<size_t>(items));
  for (int item = 0; item < items; ++item) ASSERT_EQ(stream.written[item], item * 2);
}

TEST_P(FramePipelineTest, AFailingWorkerEndsTheRunWithItsReason) {
  const PipelineCase& c = GetParam();
  FakeStream stream(c.slots);
  stream.fail_at = 17;
  FramePipeline pipeline(c.workers, c.slots, stream.stages());
  int handed = 0;
  // The caller goes on until the pipeline refuses it a slot; it must not wait for ever.
  for (int item = 0; item < 10000; ++item) {
    const std::optional<size_t> slot = pipeline.next_free();
    if (!slot) break;
    stream.items[*slot] = item;
    pipeline.hand_over(*slot);
    ++handed;
  }
  EXPECT_LT(handed, 10000);
  pipeline.finish();
  EXPECT_TRUE(pipeline.failed());
  EXPECT_EQ(pipeline.error(), "cannot encode item 17");
  EXPECT_FALSE(pipeline.next_free().has_value());
  // Nothing from the failed item on reaches the writer, and what did is in order.
  ASSERT_LE(stream.written.size(), 17u);
  for (size_t i = 0; i < stream.written.size(); ++i)
    EXPECT_EQ(stream.written[i], static_cast<int>(i) * 2);
}

INSTANTIATE_TEST_SUITE_P(Rings, FramePipelineTest,
                         testing::Values(PipelineCase{"OnTheCallersThread", 0, 1},
                                         PipelineCase{"OneWorkerTwoSlots", 1, 2},
                                         PipelineCase{"FourWorkersSixSlots", 4, 6},
                                         PipelineCase{"MoreWorkersThanSlots", 6, 3}),
                         [](const testing::TestParamInfo<PipelineCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(FramePipeline, TheFirstFailureIsTheOneReported) {
  FakeStream stream(3);
  FramePipeline pipeline(2, 3, stream.stages());
  pipeline.fail("cannot write out.mkv: No space left on device");
  pipeline.fail("cannot encode out.mkv");
  EXPECT_EQ(pipeline.error(), "cannot write out.mkv: No space left on device");
  EXPECT_FALSE(pipeline.next_free().has_value());
}

TEST(FramePipeline, EndsAtOnceWhenDroppedWithSlotsInFlight) {
  FakeStream stream(4);
  std::atomic<bool> release{false};
  FramePipeline::Stages stages = stream.stages();
  auto prepare = stages.prepare;
  stages.prepare = [&](int worker, size_t slot, std::string& why) {
    while (!release) std::this_thread::yield();
    return prepare(worker, slot, why);
  };
  {
    FramePipeline pipeline(2, 4, stages);
    for (int item = 0; item < 4; ++item) {
      const std::optional<size_t> slot = pipeline.next_free();
      ASSERT_TRUE(slot.has_value());
      stream.items[*slot] = item;
      pipeline.hand_over(*slot);
    }
    release = true;
  }  // a destructor that waited for the ring to drain, or missed a thread, would hang here
  std::lock_guard<std::mutex> guard(stream.lock);
  for (size_t i = 0; i < stream.written.size(); ++i)
    EXPECT_EQ(stream.written[i], static_cast<int>(i) * 2);
}

}  // namespace
}  // namespace retrace
