// What an author sees and hears of a show folder through the kit, against what the player itself
// gives: the preview is the player's screenshot, the sound as played is the player's recording,
// and a broken folder is explained in full.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "files/png_io.h"
#include "support/program_run.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace retrace;
using ProgramRun = test_support::CommandRun;

// The samples of a 16-bit mono WAV file: the bytes of its data chunk.
std::vector<int16_t> wav_samples(const fs::path& path) {
  const std::string bytes = test_support::read_text(path.string());
  std::vector<int16_t> samples;
  size_t at = 12;
  while (at + 8 <= bytes.size()) {
    uint32_t size = 0;
    std::memcpy(&size, bytes.data() + at + 4, 4);
    if (bytes.compare(at, 4, "data") == 0) {
      const size_t count = std::min<size_t>(size, bytes.size() - at - 8) / 2;
      samples.resize(count);
      std::memcpy(samples.data(), bytes.data() + at + 8, count * 2);
      return samples;
    }
    at += 8 + size + (size & 1);
  }
  return samples;
}

platform::Picture read_image(const fs::path& path) {
  platform::Picture image;
  std::string error;
  EXPECT_TRUE(files::read_png(path.string(), image, error)) << error;
  return image;
}

class Authoring : public testing::Test {
 protected:
  void SetUp() override {
    const ProgramRun exported = kit("export-builtin show");
    ASSERT_EQ(exported.status, 0) << exported.err;
  }
  ProgramRun kit(const std::string& arguments) const {
    return test_support::run_command(RETRACE_KIT_PATH, arguments, folder_.path());
  }
  ProgramRun player(const std::string& arguments) const {
    return test_support::run_command(RETRACE_PLAYER_PATH, arguments, folder_.path());
  }
  fs::path file(const std::string& name) const { return folder_.fs_path() / name; }

  // The first frame whose trace line shows every plane.
  int reveal_frame() const {
    const ProgramRun run =
        player("--headless --data show --type n --esc-after 1000 --trace trace.jsonl");
    EXPECT_EQ(run.status, 0) << run.err;
    std::ifstream trace(file("trace.jsonl"));
    for (std::string line; std::getline(trace, line);) {
      if (line.find("\"plane_enable\": 15}") != std::string::npos) {
        return std::stoi(line.substr(line.find_first_of("0123456789")));
      }
    }
    return 0;
  }

  test_support::TempFolder folder_;
};

TEST_F(Authoring, PreviewIsThePlayersScreenshotOfTheSameFrame) {
  const int revealed = reveal_frame();
  ASSERT_GT(revealed, 0);
  struct Case {
    const char* name;
    std::string preview_options;
    std::string player_options;
    int frame;
  };
  const Case cases[] = {
      {"FirstFrameWithThePicture", "", "", revealed},
      {"ChosenFrameOnVga", "--frame 700", "", 700},
      {"ChosenFrameOnEga", "--frame 700 --adapter ega", "--adapter ega", 700},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProgramRun preview = kit("preview show preview.png " + c.preview_options);
    ASSERT_EQ(preview.status, 0) << preview.err;
    EXPECT_NE(preview.out.find("at frame " + std::to_string(c.frame)), std::string::npos)
        << preview.out;
    const std::string frame = std::to_string(c.frame);
    const ProgramRun shot = player("--headless --data show --type n --esc-after " + frame +
                                   " --screenshot " + frame + ":shot.png " + c.player_options);
    ASSERT_EQ(shot.status, 0) << shot.err;
    const platform::Picture previewed = read_image(file("preview.png"));
    const platform::Picture screenshot = read_image(file("shot.png"));
    EXPECT_EQ(previewed.width, screenshot.width);
    EXPECT_EQ(previewed.height, screenshot.height);
    EXPECT_TRUE(previewed.pixels == screenshot.pixels);
    fs::remove(file("preview.png"));
    fs::remove(file("shot.png"));
  }
  // The frame of the reveal shows the picture: the lower area is no longer all black.
  ASSERT_EQ(kit("preview show preview.png").status, 0);
  const platform::Picture first = read_image(file("preview.png"));
  EXPECT_TRUE(std::any_of(first.pixels.begin() + 300 * first.width, first.pixels.end(),
                          [](uint32_t rgb) { return rgb != 0 && rgb != 0xFFFFFF; }));
}

TEST_F(Authoring, PreviewOfABrokenShowSaysWhy) {
  fs::remove(file("show/text1.cod"));
  const ProgramRun run = kit("preview show preview.png");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("retrace-kit preview: error: "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("text1.cod"), std::string::npos) << run.err;
  EXPECT_FALSE(fs::exists(file("preview.png")));
}

TEST_F(Authoring, SoundAsPlayedIsThePlayersRecordingFromTheFirstTick) {
  // 12 s take in the first pass's end and the first loop seam, at 9.41 s.
  for (const char* model : {"speaker", "raw"}) {
    SCOPED_TRACE(model);
    const ProgramRun decoded = kit(std::string("sample decode show/sp.smp heard.wav --as-played "
                                               "--seconds 12 --sound-model ") +
                                   model);
    ASSERT_EQ(decoded.status, 0) << decoded.err;
    const ProgramRun recorded =
        player(std::string("--headless --data show --type y --esc-after 900 "
                           "--record-audio recorded.wav --sound-model ") +
               model);
    ASSERT_EQ(recorded.status, 0) << recorded.err;
    const std::vector<int16_t> heard = wav_samples(file("heard.wav"));
    const std::vector<int16_t> record = wav_samples(file("recorded.wav"));
    ASSERT_EQ(heard.size(), 12u * 48000);
    ASSERT_GT(record.size(), heard.size());
    // The recording holds exactly these samples, from where the first tick falls (within the
    // show's first second) on.
    size_t found = 0;
    bool equal = false;
    for (size_t start = 0; start < 48000 && !equal; ++start) {
      equal = std::equal(heard.begin(), heard.end(), record.begin() + static_cast<long>(start));
      found = start;
    }
    EXPECT_TRUE(equal);
    EXPECT_LT(found, 48000u);
    // Not silence: the sound really plays.
    EXPECT_GT(*std::max_element(heard.begin(), heard.end()), 1000);
  }
}

TEST_F(Authoring, SoundAsPlayedRefusesWhatItCannotPlay) {
  struct Case {
    const char* arguments;
    int status;
    const char* says;
  };
  const Case cases[] = {
      {"sample decode missing.smp heard.wav --as-played", 1, "retrace-kit sample decode: error: "},
      {"sample decode show/sp.smp no-such-folder/heard.wav --as-played", 1, "no-such-folder"},
      {"sample decode show/sp.smp --as-played", 2, "OUT.wav"},
      {"sample decode show/sp.smp heard.wav --as-played --seconds 0", 2, "--seconds"},
      // How much and through what it sounds are for the sound as played, bits for file order.
      {"sample decode show/sp.smp heard.wav --seconds 5", 2, "--as-played"},
      {"sample decode show/sp.smp heard.wav --sound-model raw", 2, "--as-played"},
      {"sample decode show/sp.smp heard.wav --as-played --bits 8", 2, "--as-played"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const ProgramRun run = kit(c.arguments);
    EXPECT_EQ(run.status, c.status);
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(file("heard.wav")));
  }
}

TEST_F(Authoring, PlayerNamesEveryMissingFileAndEveryFileOfAnotherKind) {
  fs::remove(file("show/font32.fnt"));
  fs::remove(file("show/text2.cod"));
  fs::remove(file("show/sp.smp"));
  fs::copy_file(RETRACE_BUILD_DIR "/docs/show.png", file("show/bild.pcm"),
                fs::copy_options::overwrite_existing);
  std::ofstream(file("show/text1.cod"))
      << "MY SCROLL TEXT, TYPED IN A PLAIN EDITOR AND COPIED IN\n";
  const ProgramRun run = player("--headless --data show --type n --esc-after 100");
  EXPECT_EQ(run.status, 1);
  // One line says it all.
  const size_t at = run.err.find("retrace: error: cannot load ");
  ASSERT_NE(at, std::string::npos) << run.err;
  const std::string line = run.err.substr(at, run.err.find('\n', at) - at);
  EXPECT_EQ(run.err.find("cannot load", at + line.size()), std::string::npos) << run.err;
  for (const char* says :
       {"font32.fnt", "text2.cod", "sp.smp",
        "text1.cod is plain text, not a scroll text; to make one from it: retrace-kit text "
        "encode TEXT.txt text1.cod --scroll",
        "bild.pcm is a PNG image, not a picture file; to make one from it: retrace-kit picture "
        "encode IMAGE.png bild.pcm"}) {
    EXPECT_NE(line.find(says), std::string::npos) << says << " in: " << line;
  }
  // The first one named is the one the player failed on; the rest are named once each.
  EXPECT_EQ(line.find("font32.fnt"), line.rfind("font32.fnt")) << line;
}

}  // namespace
