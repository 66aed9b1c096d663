// retrace-kit picture encode|decode, run as the real program.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "files/output_file.h"
#include "files/png_io.h"
#include "kit/picture_codec.h"
#include "support/command_run.h"
#include "support/temp_folder.h"

namespace retrace::kit {
namespace {

namespace fs = std::filesystem;

using KitRun = test_support::CommandRun;

// Runs the picture encoder and decoder as a separate process and judges them by exit status,
// printed text and the files they leave. Each test writes its inputs into the fixture's folder,
// builds a command line from full paths, runs it through the fixture, then reads the results back
// with the same PNG and codec functions the project uses. Successful runs are checked by comparing
// pixels. Failed runs must end with status 1 and one line of error text, and a listing of the
// folder must show nothing but the inputs.
class PictureCommand : public testing::Test {
 protected:
  std::string path(const std::string& name) const { return folder_ / name; }

  KitRun kit(const std::string& arguments) const {
    return test_support::run_command(RETRACE_KIT_PATH, arguments, folder_.path());
  }

  // The files in the folder, apart from the given inputs.
  std::vector<std::string> outputs_besides(std::initializer_list<std::string> inputs) const {
    // Directory order is unspecified, so the result suits a comparison with an empty list, not
    // with several names in a fixed order. Subfolders are listed by name but not entered.
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder_.fs_path())) {
      const std::string name = entry.path().filename().string();
      if (std::find(inputs.begin(), inputs.end(), name) == inputs.end()) found.push_back(name);
    }
    return found;
  }

  void write_image(const std::string& name, const platform::Picture& image) const {
    std::string error;
    // ASSERT_TRUE returns from this helper only: the failure is recorded, but the calling test
    // runs on.
    ASSERT_TRUE(files::write_png(path(name), image, error)) << error;
  }

  // Counts newline characters, so a result of 1 also requires the message to end its line.
  static int line_count(const std::string& text) {
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
  }

  test_support::TempFolder folder_;
};

// Blocks of the eight colours, `block` pixels wide and a quarter of the height high.
platform::Picture stripes(int width, int height, int block) {
  platform::Picture image{width, height,
                          std::vector<uint32_t>(static_cast<size_t>(width) * height)};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Each band down shifts the colours by one block: with 640, 100 and 80, the pixel at x 100,
      // y 30 gets colour 1 + 1 = 2. A height below 4 would divide by zero.
      image.pixels[static_cast<size_t>(y) * width + x] =
          picture_palette[(x / block + y / (height / 4)) % 8];
    }
  }
  return image;
}

TEST_F(PictureCommand, EncodeThenDecodeShowsTheCodedPicture) {
  platform::Picture image = stripes(640, 100, 80);
  image.pixels.back() = 0xAAAAAA;  // the last pixel cannot be coded as it is
  write_image("in.png", image);
  const KitRun encode = kit("picture encode " + path("in.png") + " " + path("bild.pcm") +
                            " --coded " + path("coded.png"));
  ASSERT_EQ(encode.status, 0) << encode.err;
  EXPECT_EQ(encode.err, "");
  EXPECT_NE(encode.out.find("of 9999 bytes"), std::string::npos) << encode.out;
  EXPECT_NE(encode.out.find("1 pixel changed"), std::string::npos) << encode.out;
  EXPECT_EQ(line_count(encode.out), 1);

  const KitRun decode = kit("picture decode " + path("bild.pcm") + " " + path("out.png"));
  ASSERT_EQ(decode.status, 0) << decode.err;
  EXPECT_EQ(decode.err, "");
  platform::Picture coded, shown;
  std::string error;
  ASSERT_TRUE(files::read_png(path("coded.png"), coded, error)) << error;
  ASSERT_TRUE(files::read_png(path("out.png"), shown, error)) << error;
  EXPECT_EQ(shown.width, 640);
  EXPECT_EQ(shown.height, 100);
  // The --coded picture must be exactly what decoding the file gives, including any pixel the
  // encoder had to change.
  EXPECT_EQ(shown.pixels, coded.pixels);
  // Changes to the source are tolerated only in the last 24 pixels, x 616 to 639 of the bottom
  // row.
  EXPECT_EQ(std::vector<uint32_t>(shown.pixels.begin(), shown.pixels.end() - 24),
            std::vector<uint32_t>(image.pixels.begin(), image.pixels.end() - 24));
  EXPECT_EQ(outputs_besides({"in.png", "bild.pcm", "coded.png", "out.png"}),
            std::vector<std::string>{});
}

TEST_F(PictureCommand, FitScalesAndCropsAnotherSize) {
  // Halving this to 640 wide leaves 240 rows, more than the 100 of a coded picture, so fitting
  // needs both the scaling and the crop.
  write_image("big.png", stripes(1280, 480, 160));
  const KitRun refused = kit("picture encode " + path("big.png") + " " + path("bild.pcm") +
                             " --coded " + path("coded.png"));
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(line_count(refused.err), 1);
  EXPECT_NE(refused.err.find("1280x480"), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("--fit"), std::string::npos) << refused.err;
  EXPECT_EQ(outputs_besides({"big.png"}), std::vector<std::string>{});

  const KitRun fitted = kit("picture encode " + path("big.png") + " " + path("bild.pcm") +
                            " --fit --dither --coded " + path("coded.png"));
  ASSERT_EQ(fitted.status, 0) << fitted.err;
  std::vector<uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(files::read_whole_file(path("bild.pcm"), bytes, error)) << error;
  platform::Picture coded;
  ASSERT_TRUE(files::read_png(path("coded.png"), coded, error)) << error;
  // Dithering makes the exact pixels hard to predict from the source, so the test asks only that
  // the written file and the --coded picture agree.
  EXPECT_EQ(image_from_planes(decode_picture(bytes).planes).pixels, coded.pixels);
}

TEST_F(PictureCommand, RefusedInputsLeaveNoOutput) {
  // A fixed seed with a plain remainder gives the same noise on every run and standard library.
  std::mt19937 random(5);
  platform::Picture noise = stripes(640, 100, 80);
  // Size and colours are valid, so only the length can be refused: 64000 random pixels of 3 bits
  // carry about 24000 bytes, far over 9999.
  for (uint32_t& p : noise.pixels) p = picture_palette[random() % 8];
  write_image("noise.png", noise);
  {
    // The inner scope closes the stream, so the text is on disk before the program reads it.
    std::ofstream not_png(path("text.png"));
    not_png << "not a picture\n";
  }
  struct Case {
    std::string arguments;
    std::string says;
  };
  const Case cases[] = {
      {"picture encode " + path("noise.png") + " " + path("bild.pcm") + " --coded " +
           path("coded.png"),
       "9999"},
      {"picture encode " + path("text.png") + " " + path("bild.pcm"), "not a PNG"},
      {"picture encode " + path("missing.png") + " " + path("bild.pcm"), "missing.png"},
      {"picture decode " + path("missing.pcm") + " " + path("out.png"), "missing.pcm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const KitRun run = kit(c.arguments);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(line_count(run.err), 1) << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    // The cases share one folder, so a file left by one would also fail those after it.
    EXPECT_EQ(outputs_besides({"noise.png", "text.png"}), std::vector<std::string>{});
  }
}

TEST_F(PictureCommand, UnwritableOutputFailsCleanly) {
  write_image("in.png", stripes(640, 100, 80));
  const std::string nowhere = path("no-such-folder");
  // Each round makes one of the two outputs unwritable; the other, though writable, must not be
  // left behind either. The missing folder must not be created, as the listing would show it.
  for (const std::string& outputs : {nowhere + "/bild.pcm --coded " + path("coded.png"),
                                     path("bild.pcm") + " --coded " + nowhere + "/coded.png"}) {
    SCOPED_TRACE(outputs);
    const KitRun run = kit("picture encode " + path("in.png") + " " + outputs);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(line_count(run.err), 1) << run.err;
    EXPECT_NE(run.err.find("no-such-folder"), std::string::npos) << run.err;
    EXPECT_EQ(outputs_besides({"in.png"}), std::vector<std::string>{});
  }
}

TEST_F(PictureCommand, DecodeOfABrokenFileShowsWhatThePlayerWouldAndWarns) {
  std::string error;
  // The doubled 0x56 starts a run and the 9 is its whole length, the pair included, so the data
  // ends after 11 bytes of plane 0.
  ASSERT_TRUE(files::write_whole_file(path("short.pcm"),
                                      std::vector<uint8_t>{0x12, 0x34, 0x56, 0x56, 9}, error));
  const KitRun run = kit("picture decode " + path("short.pcm") + " " + path("out.png"));
  // Unfinished data is a warning, not a failure: the status stays 0 and the picture is still
  // written.
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("never finishes plane 0"), std::string::npos) << run.err;
  platform::Picture shown;
  ASSERT_TRUE(files::read_png(path("out.png"), shown, error)) << error;
  // Zeroed planes stand for everything the short file never reaches; only bytes 0 to 10 of plane 0
  // are then set.
  PicturePlanes planes{};
  planes[0][0] = 0x12;
  planes[0][1] = 0x34;
  std::fill_n(planes[0].begin() + 2, 9, 0x56);
  EXPECT_EQ(shown.pixels, image_from_planes(planes).pixels);
}

TEST_F(PictureCommand, HelpNamesBothDirections) {
  const KitRun run = kit("picture --help");
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("encode"), std::string::npos);
  EXPECT_NE(run.out.find("decode"), std::string::npos);
  const KitRun encode = kit("picture encode --help");
  // Only standard output is searched, so help printed as error text would fail here.
  EXPECT_NE(encode.out.find("--dither"), std::string::npos);
  EXPECT_NE(encode.out.find("--fit"), std::string::npos);
  EXPECT_NE(encode.out.find("--coded"), std::string::npos);
}

}  // namespace
}  // namespace retrace::kit
