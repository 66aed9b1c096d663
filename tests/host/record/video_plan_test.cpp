// The recording's plan by picture size: a few pictures in flight at any scale, an FFV1 encoder a
// core while the encoded pictures in flight stay within their budget, H.264 with its preset and a
// thread for every two macroblock rows at --record-scale 1 (so those recordings stay as they were)
// and within a budget above it, then lighter setups for the largest pictures, the same on every
// machine, and a refusal that names the largest scale that fits.
#include "host/record/video_plan.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace retrace {
namespace {

using host::VideoFormat;
constexpr auto mkv = VideoFormat::lossless_mkv;
constexpr auto mp4 = VideoFormat::compressed_mp4;
constexpr auto small = host::H264Setup::small_memory;
constexpr auto least = host::H264Setup::least_memory;

constexpr uint64_t mib = uint64_t{1} << 20;

struct PlanCase {
  VideoFormat format;
  int height;  // before the scale: 400 VGA, 200 EGA
  int scale;
  int ffv1_encoders;  // mkv
  int h264_threads;   // mp4
  int h264_lookahead;
  host::H264Setup h264_setup = host::H264Setup::preset;
};
void PrintTo(const PlanCase& c, std::ostream* os) {
  *os << (c.format == VideoFormat::lossless_mkv ? "mkv" : "mp4") << " height " << c.height
      << " scale " << c.scale;
}

class VideoPlanByScale : public ::testing::TestWithParam<PlanCase> {};

TEST_P(VideoPlanByScale, KeepsFewPicturesInFlightAndTheEncodersWithinTheirBudget) {
  const PlanCase& c = GetParam();
  const int width = 640 * c.scale, height = c.height * c.scale;
  const uint64_t pixels = static_cast<uint64_t>(width) * height;
  const host::VideoPlan plan = host::plan_video(c.format, width, height, -1, 15);
  EXPECT_GE(plan.workers, 1);
  EXPECT_LE(plan.workers, 15);
  // Every slot is a refresh on its way: never more than the workers can use.
  EXPECT_GE(plan.slots, size_t{2});
  EXPECT_LE(plan.slots, static_cast<size_t>(plan.workers) + 2);
  if (c.format == VideoFormat::lossless_mkv) {
    EXPECT_EQ(plan.ffv1_encoders, c.ffv1_encoders);
    EXPECT_EQ(plan.ffv1_encoders, plan.workers);
    // Every slot's encoded picture is allowed a bit a pixel, and the whole stays far below what
    // a worst-case output buffer a pixel would take.
    EXPECT_GE(plan.memory_bytes, plan.slots * pixels / 8);
    EXPECT_LT(plan.memory_bytes, 256 * mib);
  } else {
    EXPECT_EQ(plan.ffv1_encoders, 0);
    EXPECT_LE(plan.slots, size_t{5});
    EXPECT_LE(plan.slots * pixels * 3 / 2, std::max<uint64_t>(64 * mib, 2 * pixels * 3 / 2));
    EXPECT_EQ(plan.h264_threads, c.h264_threads);
    EXPECT_EQ(plan.h264_lookahead, c.h264_lookahead);
    EXPECT_EQ(plan.h264_setup, c.h264_setup);
    // The encoder's settings come from the picture alone, not the machine, so that a recording
    // is the same file everywhere.
    for (int cores : {1, 2, 64}) {
      const host::VideoPlan other = host::plan_video(c.format, width, height, -1, cores);
      EXPECT_EQ(other.h264_threads, plan.h264_threads) << cores << " cores";
      EXPECT_EQ(other.h264_lookahead, plan.h264_lookahead) << cores << " cores";
      EXPECT_EQ(other.h264_setup, plan.h264_setup) << cores << " cores";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Scales, VideoPlanByScale,
    ::testing::Values(PlanCase{mkv, 400, 1, 15, 0, -1}, PlanCase{mkv, 400, 2, 15, 0, -1},
                      PlanCase{mkv, 400, 3, 15, 0, -1}, PlanCase{mkv, 400, 4, 15, 0, -1},
                      PlanCase{mkv, 400, 8, 15, 0, -1}, PlanCase{mkv, 200, 8, 15, 0, -1},
                      PlanCase{mp4, 400, 1, 0, 12, -1}, PlanCase{mp4, 200, 1, 0, 6, -1},
                      PlanCase{mp4, 200, 2, 0, 4, 10}, PlanCase{mp4, 400, 2, 0, 4, 10},
                      PlanCase{mp4, 400, 3, 0, 2, 5}, PlanCase{mp4, 200, 4, 0, 2, 8},
                      PlanCase{mp4, 400, 4, 0, 1, 0, small}, PlanCase{mp4, 400, 6, 0, 1, 0, small},
                      PlanCase{mp4, 400, 7, 0, 1, 0, least}, PlanCase{mp4, 400, 8, 0, 1, 0, least},
                      PlanCase{mp4, 200, 5, 0, 1, 0, small}, PlanCase{mp4, 200, 8, 0, 1, 0, small}),
    [](const auto& info) {
      return std::string(info.param.format == mkv ? "mkv" : "mp4") +
             (info.param.height == 400 ? "_vga" : "_ega") + "_scale" +
             std::to_string(info.param.scale);
    });

TEST(VideoPlan, WorkersGivenOrNoneAreTakenAsTheyAre) {
  for (VideoFormat format : {mkv, mp4}) {
    const host::VideoPlan alone = host::plan_video(format, 640, 400, 0, 15);
    EXPECT_EQ(alone.workers, 0);
    EXPECT_EQ(alone.slots, size_t{1});
    const host::VideoPlan five = host::plan_video(format, 1920, 1200, 5, 15);
    EXPECT_EQ(five.workers, 5);
    EXPECT_EQ(five.slots, size_t{7});
  }
  EXPECT_EQ(host::plan_video(mkv, 640, 400, 0, 15).ffv1_encoders, 1);
  EXPECT_EQ(host::plan_video(mkv, 1920, 1200, 5, 15).ffv1_encoders, 5);
}

struct RefusalCase {
  const char* path;
  int height;
  int scale;
  int64_t available_less_than_estimate;  // bytes under the estimate at `scale`; <= 0: enough
  const char* says;                      // empty: no refusal
};
void PrintTo(const RefusalCase& c, std::ostream* os) {
  *os << c.path << " " << c.height << " lines at scale " << c.scale << ", "
      << c.available_less_than_estimate << " bytes short";
}

class MemoryRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(MemoryRefusal, NamesTheEstimateAndTheLargestScaleThatFits) {
  const RefusalCase& c = GetParam();
  const auto format = host::video_format_for(c.path);
  ASSERT_TRUE(format);
  const uint64_t estimate =
      host::plan_video(*format, 640 * c.scale, c.height * c.scale, -1, 15).memory_bytes;
  const uint64_t available = estimate - c.available_less_than_estimate;
  const auto refusal = host::memory_refusal(c.path, 640, c.height, c.scale, -1, 15, available);
  if (std::string(c.says).empty()) {
    EXPECT_FALSE(refusal) << *refusal;
    return;
  }
  ASSERT_TRUE(refusal);
  EXPECT_NE(refusal->find(std::string("recording ") + c.path + " at --record-scale " +
                          std::to_string(c.scale)),
            std::string::npos)
      << *refusal;
  EXPECT_NE(refusal->find("needs about " + std::to_string((estimate + mib - 1) / mib) + " MiB"),
            std::string::npos)
      << *refusal;
  EXPECT_NE(refusal->find(c.says), std::string::npos) << *refusal;
  // The scale it offers does fit.
  const size_t offered = refusal->rfind("--record-scale ");
  const int fitting = std::stoi(refusal->substr(offered + 15));
  if (fitting < c.scale) {
    EXPECT_LE(host::plan_video(*format, 640 * fitting, c.height * fitting, -1, 15).memory_bytes,
              available);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MemoryRefusal,
    ::testing::Values(RefusalCase{"show.mkv", 400, 8, 0, ""},
                      RefusalCase{"show.mkv", 400, 8, -5, ""},
                      RefusalCase{"show.mkv", 400, 8, 1, "--record-scale 7 fits"},
                      RefusalCase{"show.mp4", 400, 8, 1, "--record-scale 7 fits"},
                      RefusalCase{"show.mkv", 200, 8, 1, "--record-scale 7 fits"},
                      RefusalCase{"show.mkv", 400, 1, 1, "not even --record-scale 1 fits"},
                      RefusalCase{"show.mp4", 400, 2, 1, "--record-scale 1 fits"}));

TEST(VideoPlan, AvailableMemoryComesFromTheTestFigureOrTheSystem) {
  ::setenv("RETRACE_TEST_MEMORY_AVAILABLE_MIB", "300", 1);
  EXPECT_EQ(host::available_memory_bytes(), 300 * mib);
  // A figure that is not a whole number of MiB is not taken: the system's is.
  ::setenv("RETRACE_TEST_MEMORY_AVAILABLE_MIB", "300x", 1);
  const auto from_system = host::available_memory_bytes();
  ::unsetenv("RETRACE_TEST_MEMORY_AVAILABLE_MIB");
  ASSERT_TRUE(from_system);
  EXPECT_NE(*from_system, 300 * mib);
  EXPECT_GT(*from_system, 0u);
}

// A container or a CI runner limits the player's control group well below what the machine has
// free: the room under that limit is what a recording can have.
TEST(VideoPlan, ControlGroupLimitsLeaveTheRoomUnderThem) {
  struct File {
    std::string path;  // under the groups' root
    std::string text;
  };
  struct Case {
    const char* what;
    std::string own_groups;  // as /proc/self/cgroup
    std::vector<File> files;
    std::optional<uint64_t> room;
  };
  const std::string unlimited_v1 = "9223372036854771712\n";
  const std::vector<Case> cases = {
      {"version 2, limited",
       "0::/ci/job\n",
       {{"ci/job/memory.max", "1048576000\n"}, {"ci/job/memory.current", "419430400\n"}},
       600 * mib},
      {"version 2, no limit", "0::/ci/job\n", {{"ci/job/memory.max", "max\n"}}, std::nullopt},
      {"version 2 in a container that sees its group as the root",
       "0::/../outer\n",
       {{"memory.max", "524288000\n"}, {"memory.current", "0\n"}},
       500 * mib},
      {"version 2, more used than the limit",
       "0::/\n",
       {{"memory.max", "1000\n"}, {"memory.current", "5000\n"}},
       uint64_t{0}},
      {"version 1, limited",
       "4:memory:/process_api/7f\n2:cpuacct,cpu:/\n0::/\n",
       {{"memory/process_api/7f/memory.limit_in_bytes", "2147483648\n"},
        {"memory/process_api/7f/memory.usage_in_bytes", "524288000\n"}},
       1548 * mib},
      {"version 1, the value that means no limit",
       "4:memory:/process_api/7f\n",
       {{"memory/process_api/7f/memory.limit_in_bytes", unlimited_v1}},
       std::nullopt},
      {"version 1 among other controllers",
       "5:cpu,memory:/\n",
       {{"memory/memory.limit_in_bytes", "104857600\n"}},
       100 * mib},
      {"both versions: the smaller room",
       "4:memory:/a\n0::/b\n",
       {{"memory/a/memory.limit_in_bytes", "314572800\n"},
        {"b/memory.max", "209715200\n"},
        {"b/memory.current", "0\n"}},
       200 * mib},
      {"no files", "0::/gone\n4:memory:/gone\n", {}, std::nullopt},
      {"a limit that is not a number", "0::/\n", {{"memory.max", "lots\n"}}, std::nullopt},
      {"no groups at all", "", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const test_support::TempFolder root;
    for (const File& file : c.files) {
      const std::filesystem::path path = root.fs_path() / file.path;
      std::filesystem::create_directories(path.parent_path());
      std::ofstream(path) << file.text;
    }
    EXPECT_EQ(host::control_group_memory_room(c.own_groups, root.path()), c.room);
  }
}

}  // namespace
}  // namespace retrace
