// load_picture on the emulated adapter: the decode into picture_scratch through the Map Mask, the
// latched copy to the split area's rows, the registers it leaves, hostile files and the failure
// exit. The tables of tokens, plane ends and whole files are the ones the kit's decoder is tested
// on, and every case here also checks that the kit's decoder reads the file as the loader did.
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
#include "support/picture_cases.h"

namespace retrace {
namespace {

using namespace test_support;
using Planes = platform::VideoMemory;

constexpr uint16_t plane_bytes = 8000;
constexpr uint8_t marker_a = 0xA5;  // a literal pair that shows where the write position stands
constexpr uint8_t marker_b = 0x5A;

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
    file_ = file;
    start(source, adapter);
    load_picture(*program_, 3, plane_bytes, 9999, row_pitch);
  }

  const Planes& memory() const { return machine_->video().memory(); }
  Bytes scratch_bytes(int plane, size_t count) const {
    const auto& p = memory().planes[plane];
    return Bytes(p.begin() + scratch_start, p.begin() + scratch_start + count);
  }

  // The kit's decoder, given the same file in plain memory, makes the planes the loader left in
  // picture_scratch.
  void expect_kit_decodes_it_alike() const {
    const kit::DecodedPicture decoded = kit::decode_picture(file_);
    for (int p = 0; p < decoded_planes; ++p) {
      EXPECT_EQ(scratch_bytes(p, picture_plane_size),
                Bytes(decoded.planes[p].begin(), decoded.planes[p].end()))
          << "plane " << p;
    }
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
  Bytes file_;
};

// --- Tokens: what each produces, shown by where the marker pair behind it lands.
class LoaderTokens : public PictureLoader, public testing::WithParamInterface<PictureTokenCase> {};

TEST_P(LoaderTokens, ProduceTheirBytesAndMoveTheWritePosition) {
  const PictureTokenCase& c = GetParam();
  load(c.stream + picture_pair(marker_a, marker_b));
  const Bytes want = c.produced + picture_pair(marker_a, marker_b) + Bytes(8, 0);
  EXPECT_EQ(scratch_bytes(0, want.size()), want);
  // The rest of the buffer is zeros, runs of length 0: the plane never ends, and nothing else
  // is written anywhere.
  EXPECT_EQ(first_difference(memory(), expected_memory({want, {}, {}})), "");
  expect_registers_left_for_later_writers();
  expect_kit_decodes_it_alike();
}

INSTANTIATE_TEST_SUITE_P(Stream, LoaderTokens, testing::ValuesIn(picture_token_cases()),
                         [](const testing::TestParamInfo<PictureTokenCase>& info) {
                           return std::string(info.param.name);
                         });

// --- The end of a plane: tokens are taken while fewer than 7998 bytes are made; the next stream
// byte opens the next plane, whose first token is a pair 22h 33h in every case.
class LoaderPlaneEnds : public PictureLoader,
                        public testing::WithParamInterface<PicturePlaneEndCase> {};

TEST_P(LoaderPlaneEnds, AtTheFirstTokenThatReaches7998) {
  const PicturePlaneEndCase& c = GetParam();
  load(plane_end_stream(c));
  const Bytes plane0 = Bytes(c.filled, plane_end_fill) + c.produced;
  const Bytes plane1 = next_plane_opening;
  EXPECT_EQ(scratch_bytes(0, 8300), plane0 + Bytes(8300 - plane0.size(), 0));
  EXPECT_EQ(scratch_bytes(1, 8300), plane1 + Bytes(8300 - plane1.size(), 0));
  EXPECT_EQ(first_difference(memory(), expected_memory({plane0, plane1, {}})), "");
  expect_kit_decodes_it_alike();
}

INSTANTIATE_TEST_SUITE_P(Plane, LoaderPlaneEnds, testing::ValuesIn(picture_plane_end_cases()),
                         [](const testing::TestParamInfo<PicturePlaneEndCase>& info) {
                           return std::string(info.param.name);
                         });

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
  const Bytes plane0_stream = picture_runs(0x0F, 7997) + picture_run(0x0F, 1);
  Bytes plane1_stream, plane1;
  for (int i = 0; i < 3999; ++i) {
    plane1_stream =
        plane1_stream + picture_pair(static_cast<uint8_t>(i), static_cast<uint8_t>(i + 1));
    plane1.insert(plane1.end(), {static_cast<uint8_t>(i), static_cast<uint8_t>(i + 1)});
  }
  const Bytes plane2_stream = picture_runs(0xF0, 7900) + picture_run(0xF0, 200);
  load(plane0_stream + plane1_stream + plane2_stream);
  EXPECT_EQ(
      first_difference(memory(), expected_memory({Bytes(7998, 0x0F), plane1, Bytes(8100, 0xF0)})),
      "");
  expect_registers_left_for_later_writers();
  expect_kit_decodes_it_alike();
}

TEST_F(PictureLoader, SameOnEga) {
  const kit::PicturePlanes planes = patterned_planes();
  load(encode_planes(planes), platform::AdapterKind::ega);
  EXPECT_EQ(first_difference(memory(), expected_memory(as_decoded(planes))), "");
  expect_registers_left_for_later_writers();
}

// --- Hostile files: the load ends, reads nothing past picture_buffer and nothing of the file past
// its first 9999 bytes, and leaves the registers as for a good picture.
class LoaderHostileFile : public PictureLoader,
                          public testing::WithParamInterface<PictureFileCase> {};

TEST_P(LoaderHostileFile, LoadsWhatTheRulesMakeOfIt) {
  const PictureFileCase& c = GetParam();
  load(c.file);
  EXPECT_EQ(first_difference(memory(), expected_memory(c.decoded)), "");
  expect_registers_left_for_later_writers();
  expect_kit_decodes_it_alike();
}

INSTANTIATE_TEST_SUITE_P(File, LoaderHostileFile, testing::ValuesIn(picture_file_cases()),
                         [](const testing::TestParamInfo<PictureFileCase>& info) {
                           return std::string(info.param.name);
                         });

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
      EXPECT_EQ(exit.status, exit_code(ExitStatus::data_file));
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
