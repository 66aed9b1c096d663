// load_picture on the emulated adapter: the decode into picture_scratch through the Map Mask, the
// latched copy to the split area's rows, the registers it leaves, hostile files and the failure
// exit.
#include "effects/picture_loader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "effects/display_setup.h"
#include "effects/picture_fixtures.h"
#include "kit/picture_codec.h"
#include "program/program.h"

namespace retrace {
namespace {

using namespace testing_pictures;
using Planes = platform::VideoMemory;

constexpr uint16_t plane_bytes = 8000;
constexpr uint8_t marker_a = 0xA5;  // a literal pair that shows where the write position stands
constexpr uint8_t marker_b = 0x5A;

// --- Stream builders: the tokens as the file holds them.
Bytes pair(uint8_t a, uint8_t b) {
  return {a, b};
}
Bytes run(uint8_t value, uint8_t count) {
  return {value, value, count};
}
// `count` copies of `value`, as runs of at most 255.
Bytes fill(uint8_t value, size_t count) {
  Bytes stream;
  while (count > 0) {
    const auto n = static_cast<uint8_t>(std::min<size_t>(count, 255));
    stream.insert(stream.end(), {value, value, n});
    count -= n;
  }
  return stream;
}
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
Bytes repeat(const Bytes& unit, size_t bytes) {
  Bytes out;
  while (out.size() < bytes) out.push_back(unit[out.size() % unit.size()]);
  return out;
}

// A data source whose bild.pcm opens but cannot be read.
class UnreadablePictureSource : public platform::DataSource {
 public:
  class File : public platform::DataFile {
   public:
    bool read(std::span<uint8_t>, size_t&, std::string& reason) override {
      reason = "read error";
      return false;
    }
    bool seek(uint32_t, std::string&) override { return true; }
  };
  std::unique_ptr<platform::DataFile> open(const std::string&, platform::OpenError&,
                                           std::string&) override {
    return std::make_unique<File>();
  }
  bool contains(const std::string&) const override { return true; }
  std::string describe() const override { return "a faulty disk"; }
};

// A machine in mode 0Eh with planes 0..2 hidden, as initialise has it when it loads the picture.
class PictureLoader : public testing::Test {
 protected:
  void start(std::shared_ptr<platform::DataSource> data,
             platform::AdapterKind adapter = platform::AdapterKind::vga) {
    machine_ = std::make_unique<platform::Machine>(platform::MachineConfig{adapter, data});
    program_ = std::make_unique<Program>(*machine_);
    machine_->bios().set_video_mode(platform::video_mode_graphics);
    set_plane_enable(*program_, 0x08);
  }
  void load(const Bytes& file, platform::AdapterKind adapter = platform::AdapterKind::vga) {
    auto source = std::make_shared<platform::MemoryDataSource>();
    source->add("bild.pcm", file);
    start(source, adapter);
    load_picture(*program_, 3, plane_bytes, 9999, row_pitch);
  }

  const Planes& memory() const { return machine_->video().memory(); }
  Bytes scratch_bytes(int plane, size_t count) const {
    const auto& p = memory().planes[plane];
    return Bytes(p.begin() + scratch_start, p.begin() + scratch_start + count);
  }

  void expect_registers_left_for_later_writers() const {
    const platform::VideoAdapter& video = machine_->video();
    EXPECT_EQ(video.sequencer().read_register(platform::Sequencer::map_mask_index), 0x0F);
    EXPECT_EQ(video.graphics().write_mode(), 0);
    platform::GraphicsController graphics = video.graphics();
    graphics.write_index(platform::GraphicsController::mode_index);
    EXPECT_EQ(graphics.read_data(), 0x00);
    EXPECT_EQ(video.attributes().plane_enable(), 0x08) << "the loader leaves plane enable alone";
  }

  std::unique_ptr<platform::Machine> machine_;
  std::unique_ptr<Program> program_;
};

// --- Tokens: what each produces, shown by where the marker pair behind it lands.
struct TokenCase {
  const char* name;
  Bytes stream;
  Bytes produced;
};
void PrintTo(const TokenCase& c, std::ostream* os) {
  *os << c.name;
}

class LoaderTokens : public PictureLoader, public testing::WithParamInterface<TokenCase> {};

TEST_P(LoaderTokens, ProduceTheirBytesAndMoveTheWritePosition) {
  const TokenCase& c = GetParam();
  load(c.stream + pair(marker_a, marker_b));
  const Bytes want = c.produced + pair(marker_a, marker_b) + Bytes(8, 0);
  EXPECT_EQ(scratch_bytes(0, want.size()), want);
  // The rest of the buffer is zeros, runs of length 0: the plane never ends, and nothing else
  // is written anywhere.
  EXPECT_EQ(first_difference(memory(), expected_memory({want, {}, {}})), "");
  expect_registers_left_for_later_writers();
}

INSTANTIATE_TEST_SUITE_P(
    Stream, LoaderTokens,
    testing::Values(TokenCase{"LiteralPairThenRunOfZeros",
                              {0x12, 0x34, 0x00, 0x00, 0x05},
                              {0x12, 0x34, 0x00, 0x00, 0x00, 0x00, 0x00}},
                    TokenCase{"RunOfNoneTakesThreeBytes", run(0x77, 0), {}},
                    TokenCase{"RunOfOne", run(0x77, 1), {0x77}},
                    TokenCase{"EqualBytesAreNeverALiteralPair", run(0x77, 2), {0x77, 0x77}},
                    TokenCase{"RunOf255", run(0x77, 255), Bytes(255, 0x77)},
                    TokenCase{"RunCountEqualToItsByte", run(0x05, 5), Bytes(5, 0x05)},
                    TokenCase{"OddRunMovesTheTokensBehindIt",
                              run(0x66, 3) + pair(0x12, 0x34),
                              {0x66, 0x66, 0x66, 0x12, 0x34}},
                    TokenCase{"PairOpensTheNextTokenBehindIt",
                              pair(0x01, 0x02) + run(0x03, 4),
                              {0x01, 0x02, 0x03, 0x03, 0x03, 0x03}},
                    TokenCase{"ZeroRunWithCount", run(0x00, 200) + pair(0x01, 0x00),
                              Bytes(200, 0x00) + Bytes{0x01, 0x00}}),
    [](const testing::TestParamInfo<TokenCase>& info) { return std::string(info.param.name); });

// --- The end of a plane: tokens are taken while fewer than 7998 bytes are made; the next stream
// byte opens the next plane, whose first token is a pair 22h 33h in every case.
struct PlaneEndCase {
  const char* name;
  size_t filled;   // bytes of 11h made first
  Bytes last;      // the tokens behind them
  Bytes produced;  // what those tokens make, from byte `filled` on
};
void PrintTo(const PlaneEndCase& c, std::ostream* os) {
  *os << c.name;
}

class LoaderPlaneEnds : public PictureLoader, public testing::WithParamInterface<PlaneEndCase> {};

TEST_P(LoaderPlaneEnds, AtTheFirstTokenThatReaches7998) {
  const PlaneEndCase& c = GetParam();
  load(fill(0x11, c.filled) + c.last + pair(0x22, 0x33));
  const Bytes plane0 = Bytes(c.filled, 0x11) + c.produced;
  const Bytes plane1{0x22, 0x33};
  EXPECT_EQ(scratch_bytes(0, 8300), plane0 + Bytes(8300 - plane0.size(), 0));
  EXPECT_EQ(scratch_bytes(1, 8300), plane1 + Bytes(8300 - plane1.size(), 0));
  EXPECT_EQ(first_difference(memory(), expected_memory({plane0, plane1, {}})), "");
}

INSTANTIATE_TEST_SUITE_P(
    Plane, LoaderPlaneEnds,
    testing::Values(
        // The last two bytes stay zero and a token meant for them would open plane 1.
        PlaneEndCase{"Exactly7998LeavesTheLastTwoBytesZero", 7998, {}, {}},
        PlaneEndCase{"PairEndingAt7998", 7996, pair(0x44, 0x55), {0x44, 0x55}},
        PlaneEndCase{"PairOverByte7998", 7997, pair(0x44, 0x55), {0x44, 0x55}},
        PlaneEndCase{"RunCoveringTheLastThreeBytes", 7997, run(0x66, 3), {0x66, 0x66, 0x66}},
        PlaneEndCase{"ZeroRunAtTheEndDoesNotEndThePlane",
                     7997,
                     run(0x66, 0) + pair(0x44, 0x55),
                     {0x44, 0x55}},
        // The overrun lands behind picture_scratch in the same plane, up to byte 8251.
        PlaneEndCase{"RunPastTheEndLandsBehindTheScratch", 7997, run(0x66, 255), Bytes(255, 0x66)}),
    [](const testing::TestParamInfo<PlaneEndCase>& info) { return std::string(info.param.name); });

// --- A whole picture, coded by the kit's encoder from planes made here.
TEST_F(PictureLoader, PlanesGoToPlanes0To2InOrderAndTheRowsTo160BytePitch) {
  const kit::PicturePlanes planes = patterned_planes();
  const Bytes stream = encode_planes(planes);
  ASSERT_LE(stream.size(), 9999u);
  load(stream);

  const Planes& m = memory();
  for (int p = 0; p < decoded_planes; ++p) {
    for (int row = 0; row < picture_rows; ++row) {
      for (int x = 0; x < shown_row_bytes; ++x) {
        ASSERT_EQ(m.planes[p][row * row_pitch + x], planes[p][row * shown_row_bytes + x])
            << "plane " << p << " row " << row << " byte " << x;
      }
    }
  }
  // Plane 3 of the picture rows is zero, and so are the unshown halves of the rows.
  for (int row = 0; row < picture_rows; ++row) {
    for (int x = 0; x < row_pitch; ++x) {
      EXPECT_EQ(m.planes[3][row * row_pitch + x], 0) << "row " << row << " byte " << x;
    }
  }
  // Only 100 rows are copied: memory rows 100..103 still hold the start of picture_scratch,
  // two picture rows to a memory row, so their shown halves are picture rows 0, 2, 4 and 6.
  for (int p = 0; p < decoded_planes; ++p) {
    for (int k = 0; k < 4; ++k) {
      for (int x = 0; x < shown_row_bytes; ++x) {
        EXPECT_EQ(m.planes[p][(100 + k) * row_pitch + x], planes[p][2 * k * shown_row_bytes + x]);
      }
    }
  }
  EXPECT_EQ(first_difference(m, expected_memory(as_decoded(planes))), "");
  expect_registers_left_for_later_writers();
}

TEST_F(PictureLoader, EachPlaneStartsWhereTheLastTokenLeftTheStream) {
  // Plane 0 ends in an odd run; plane 1 is literal pairs only; plane 2 ends by running over.
  const Bytes plane0_stream = fill(0x0F, 7997) + run(0x0F, 1);
  Bytes plane1_stream, plane1;
  for (int i = 0; i < 3999; ++i) {
    plane1_stream = plane1_stream + pair(static_cast<uint8_t>(i), static_cast<uint8_t>(i + 1));
    plane1.insert(plane1.end(), {static_cast<uint8_t>(i), static_cast<uint8_t>(i + 1)});
  }
  const Bytes plane2_stream = fill(0xF0, 7900) + run(0xF0, 200);
  load(plane0_stream + plane1_stream + plane2_stream);
  EXPECT_EQ(
      first_difference(memory(), expected_memory({Bytes(7998, 0x0F), plane1, Bytes(8100, 0xF0)})),
      "");
  expect_registers_left_for_later_writers();
}

TEST_F(PictureLoader, SameOnEga) {
  const kit::PicturePlanes planes = patterned_planes();
  load(encode_planes(planes), platform::AdapterKind::ega);
  EXPECT_EQ(first_difference(memory(), expected_memory(as_decoded(planes))), "");
  expect_registers_left_for_later_writers();
}

// --- Hostile files: the load ends, reads nothing past picture_buffer and nothing of the file past
// its first 9999 bytes, and leaves the registers as for a good picture.
struct HostileCase {
  const char* name;
  Bytes file;
  std::array<Bytes, decoded_planes> decoded;
};
void PrintTo(const HostileCase& c, std::ostream* os) {
  *os << c.name;
}

class LoaderHostileFile : public PictureLoader, public testing::WithParamInterface<HostileCase> {};

TEST_P(LoaderHostileFile, LoadsWhatTheRulesMakeOfIt) {
  const HostileCase& c = GetParam();
  load(c.file);
  EXPECT_EQ(first_difference(memory(), expected_memory(c.decoded)), "");
  expect_registers_left_for_later_writers();
}

// A well-formed stream of three planes of 55h, cut after `keep` bytes.
Bytes three_planes_cut(size_t keep) {
  Bytes stream = fill(0x55, 8000) + fill(0x55, 8000) + fill(0x55, 8000);
  stream.resize(keep);
  return stream;
}

INSTANTIATE_TEST_SUITE_P(
    File, LoaderHostileFile,
    testing::Values(
        HostileCase{"Empty", {}, {}}, HostileCase{"AllZero", Bytes(9999, 0x00), {}},
        // FFh FFh FFh is a run of 255: 32 of them end each plane at byte 8160.
        HostileCase{
            "AllFF", Bytes(9999, 0xFF), {Bytes(8160, 0xFF), Bytes(8160, 0xFF), Bytes(8160, 0xFF)}},
        // Runs of length 0 that fill the whole buffer never end a plane.
        HostileCase{"NeverEndsAPlane", repeat(run(0x07, 0), 9999), {}},
        HostileCase{"LongerThanRead", repeat(run(0x07, 0), 9999) + Bytes(5000, 0xFF), {}},
        // The buffer's zeros behind a short file end inside a token: one byte or two left.
        HostileCase{
            "BufferEndsAfterATokensFirstByte", pair(0x01, 0x02), {Bytes{0x01, 0x02}, {}, {}}},
        HostileCase{"BufferEndsBeforeARunsCount",
                    pair(0x01, 0x02) + pair(0x03, 0x04),
                    {Bytes{0x01, 0x02, 0x03, 0x04}, {}, {}}},
        // 96 bytes code a plane of 8000. Cut inside plane 1: between a run's equal bytes and
        // its count (which then reads as 0), and after a run's first byte (which then pairs
        // with a zero).
        HostileCase{"TruncatedBeforeARunsCount",
                    three_planes_cut(96 + 50),
                    {Bytes(8000, 0x55), Bytes(16 * 255, 0x55), {}}},
        HostileCase{"TruncatedAfterARunsFirstByte",
                    three_planes_cut(96 + 49),
                    {Bytes(8000, 0x55), Bytes(16 * 255 + 1, 0x55), {}}}),
    [](const testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.name); });

// --- A bild.pcm that cannot be opened or read ends the show like the other required files.
TEST_F(PictureLoader, MissingOrUnreadableFileTakesTheFailureExitWithItsName) {
  const struct {
    const char* name;
    std::shared_ptr<platform::DataSource> source;
    const char* reason;  // null: not checked
  } cases[] = {{"missing", std::make_shared<platform::MemoryDataSource>(), nullptr},
               {"unreadable", std::make_shared<UnreadablePictureSource>(), "read error"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    start(c.source);
    try {
      load_picture(*program_, 3, plane_bytes, 9999, row_pitch);
      FAIL() << "load_picture returned";
    } catch (const platform::ProgramExit& exit) {
      EXPECT_EQ(exit.status, exit_status_data_file_error);
    }
    EXPECT_EQ(machine_->bios().video_mode(), platform::video_mode_text);
    ASSERT_TRUE(machine_->dos().last_failure());
    EXPECT_EQ(machine_->dos().last_failure()->file_name, "bild.pcm");
    if (c.reason) {
      EXPECT_EQ(machine_->dos().last_failure()->reason, c.reason);
    }
  }
}

}  // namespace
}  // namespace retrace
