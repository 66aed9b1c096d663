// The built-in show's headless outputs, pinned: every trace line, port write, video memory dump,
// screenshot pixel and sound sample of a few runs, as digests taken from a build known to be
// exact. A change anywhere in the tree (a move of files, a new host, a kit change that alters the
// built-in show) that changes one byte of what the show does fails here, with the digest it made.
// Screenshots are compared by their pixels, so a new PNG library's compression does not count.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "files/png_io.h"
#include "support/program_run.h"
#include "support/temp_folder.h"

namespace retrace {
namespace {

// 64-bit FNV-1a: enough to tell any change, and small enough to read in a table.
uint64_t digest(const void* data, size_t size, uint64_t hash = 0xcbf29ce484222325ULL) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 0x100000001b3ULL;
  return hash;
}

std::string hex(uint64_t value) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

struct Output {
  const char* option;  // how the run is asked for it; FILE stands for its path
  const char* file;
  const char* expected;  // its digest
};

struct FixityCase {
  const char* name;
  const char* arguments;
  std::vector<Output> outputs;
};

void PrintTo(const FixityCase& c, std::ostream* out) {
  *out << c.name;
}

class HeadlessFixity : public testing::TestWithParam<FixityCase> {};

TEST_P(HeadlessFixity, OutputsAreTheKnownBytes) {
  const FixityCase& c = GetParam();
  test_support::TempFolder folder;
  std::string arguments = std::string("--headless --builtin ") + c.arguments;
  for (const Output& output : c.outputs) {
    std::string option = output.option;
    option.replace(option.find("FILE"), 4, folder.path() + "/" + output.file);
    arguments += " " + option;
  }
  const test_support::CommandRun run =
      test_support::run_command(RETRACE_PLAYER_PATH, arguments, folder.path());
  ASSERT_EQ(run.status, 0) << run.err;
  for (const Output& output : c.outputs) {
    SCOPED_TRACE(output.file);
    const std::string path = folder.path() + "/" + output.file;
    uint64_t made = 0;
    if (std::string(output.file).ends_with(".png")) {
      platform::Picture picture;
      std::string error;
      ASSERT_TRUE(files::read_png(path, picture, error)) << error;
      const uint32_t size[2] = {static_cast<uint32_t>(picture.width),
                                static_cast<uint32_t>(picture.height)};
      made = digest(picture.pixels.data(), picture.pixels.size() * sizeof(uint32_t),
                    digest(size, sizeof size));
    } else {
      const std::string bytes = test_support::read_text(path);
      ASSERT_FALSE(bytes.empty());
      made = digest(bytes.data(), bytes.size());
    }
    EXPECT_EQ(hex(made), output.expected);
  }
}

INSTANTIATE_TEST_SUITE_P(
    BuiltinShow, HeadlessFixity,
    testing::Values(
        // With sound: the timer handler's port writes, the speaker's sound, the reveal and the
        // scroller's pause all fall inside.
        FixityCase{"VgaWithSound",
                   "--type y --esc-after 3600",
                   {{"--trace FILE", "trace.jsonl", "0381cecbd73a72e7"},
                    {"--trace-ports FILE", "ports.txt", "324c97cf23c7b063"},
                    {"--record-audio FILE", "sound.wav", "cfd16545d1a2c67f"},
                    {"--dump-vram 1:FILE", "vram-1.bin", "fd972f1ba8323239"},
                    {"--dump-vram 3600:FILE", "vram-3600.bin", "4d91cebdfd35d5cd"},
                    {"--screenshot 1:FILE", "shot-1.png", "c76d324d64342554"},
                    {"--screenshot 700:FILE", "shot-700.png", "a1645ec0e1205374"},
                    {"--screenshot 2400:FILE", "shot-2400.png", "b797809bc7145f84"},
                    {"--screenshot 3600:FILE", "shot-3600.png", "12ef61bebb72160c"}}},
        FixityCase{"EgaSilent",
                   "--adapter ega --type n --esc-after 3000",
                   {{"--trace FILE", "trace.jsonl", "fcb17e2debb303e4"},
                    {"--trace-ports FILE", "ports.txt", "4fae6a9570f56109"},
                    {"--dump-vram 3000:FILE", "vram-3000.bin", "3648a6eac996cc2e"},
                    {"--screenshot 1500:FILE", "shot-1500.png", "29a6155850ebc251"},
                    {"--screenshot 3000:FILE", "shot-3000.png", "acbcde162a2f6a49"}}},
        // Keys typed ahead of the prompt that it ignores, then the answer; the run stopped by time.
        FixityCase{"VgaTypedAheadBySeconds",
                   "--type xq7Y --seconds 20.5",
                   {{"--trace FILE", "trace.jsonl", "ed01cd33eb49e552"},
                    {"--trace-ports FILE", "ports.txt", "fd1545961919b205"},
                    {"--record-audio FILE", "sound.wav", "6b9bb9aecc5cd32a"},
                    {"--screenshot 1400:FILE", "shot-1400.png", "a29c9877c7fa5924"}}}),
    [](const testing::TestParamInfo<FixityCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace retrace
