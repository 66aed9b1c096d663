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
#include "support/program_run.h"
#include "support/temp_folder.h"

namespace retrace::kit {
namespace {

namespace fs = std::filesystem;

using KitRun = test_support::CommandRun;

// Gives each test a folder of its own and runs the kit program in it, so the tests see what a user
// would: exit status, standard output, standard error and the files left behind. A test writes its
// inputs, calls kit(), then compares the files with each other or with the codec called
// in-process. googletest builds a new fixture for every test, so no test finds another's files.
class PictureCommand : public testing::Test {
 protected:
  std::string path(const std::string& name) const { return folder_ / name; }

  KitRun kit(const std::string& arguments) const {
    return test_support::run_command(RETRACE_KIT_PATH, arguments, folder_.path());
  }

  // The files in the folder, apart from the given inputs.
  std::vector<std::string> outputs_besides(std::initializer_list<std::string> inputs) const {
    // Looks at the folder's top level only, where a subfolder counts as an entry too. The order is
    // whatever directory_iterator gives, which is enough while callers expect one name at most; a
    // longer list would need sorting first.
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder_.fs_path())) {
      const std::string name = entry.path().filename().string();
      if (std::find(inputs.begin(), inputs.end(), name) == inputs.end()) found.push_back(name);
    }
    return found;
  }

  void write_image(const std::string& name, const platform::Picture& image) const {
    std::string error;
    ASSERT_TRUE(files::write_png(path(name), image, error)) << error;
  }

  // Counts newline characters, so a message is one line only if it ends in a newline: "one"
  // without it gives 0.
  static int line_count(const std::string& text) {
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
  }

  test_support::TempFolder folder_;
};

// Blocks of the eight colours, `block` pixels wide and a quarter of the height high.
platform::Picture stripes(int width, int height, int block) {
  // Each quarter of the height moves the colours along by one. For 640 by 100 with blocks of 80,
  // pixel x=639, y=99 takes colour (7 + 3) % 8 = 2. The height must be at least 4 and the block at
  // least 1, as both are divided by.
  platform::Picture image{width, height,
                          std::vector<uint32_t>(static_cast<size_t>(width) * height)};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      image.pixels[static_cast<size_t>(y) * width + x] =
          picture_palette[(x / block + y / (height / 4)) % 8];
    }
  }
  return image;
}

// Rows 0-8 black, so that nothing shows again in the strip at the screen's bottom edge.
platform::Picture with_dark_top(platform::Picture image) {
  // These are the first 9 * 640 = 5760 pixels of a picture 640 wide, so it needs at least nine
  // rows. The picture is taken by value, so the caller's own stays as it was.
  std::fill_n(image.pixels.begin(), 9 * image.width, 0x000000u);
  return image;
}

TEST_F(PictureCommand, EncodeThenDecodeShowsTheCodedPicture) {
  // The black top keeps the strip warning away, which the empty standard error below depends on.
  platform::Picture image = with_dark_top(stripes(640, 100, 80));
  image.pixels.back() = 0xAAAAAA;  // the last pixel cannot be coded as it is
  write_image("in.png", image);
  const KitRun encode = kit("picture encode " + path("in.png") + " " + path("bild.pcm") +
                            " --coded " + path("coded.png"));
  ASSERT_EQ(encode.status, 0) << encode.err;
  EXPECT_EQ(encode.err, "");
  EXPECT_NE(encode.out.find("of 9999 bytes"), std::string::npos) << encode.out;
  // The one pixel is the last, set to a colour that cannot be kept there; the stripes themselves
  // are already in the palette.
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
  // Decoding has to give what --coded promised, not the input, which differs in the last pixel.
  EXPECT_EQ(shown.pixels, coded.pixels);
  // Leaves out x 616 to 639 of row 99, where the coding may alter pixels; everything before has to
  // match the input exactly.
  EXPECT_EQ(std::vector<uint32_t>(shown.pixels.begin(), shown.pixels.end() - 24),
            std::vector<uint32_t>(image.pixels.begin(), image.pixels.end() - 24));
  EXPECT_EQ(outputs_besides({"in.png", "bild.pcm", "coded.png", "out.png"}),
            std::vector<std::string>{});
}

TEST_F(PictureCommand, FitScalesAndCropsAnotherSize) {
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
  // Scaling and dithering make the input no use for comparing, so the two outputs are held against
  // each other: the file decoded in-process and the preview PNG.
  EXPECT_EQ(image_from_planes(decode_picture(bytes).planes).pixels, coded.pixels);
}

TEST_F(PictureCommand, RefusedInputsLeaveNoOutput) {
  // The seed is fixed and the standard defines what mt19937 yields, so the noise is the same on
  // every run and platform.
  std::mt19937 random(5);
  platform::Picture noise = stripes(640, 100, 80);
  for (uint32_t& p : noise.pixels) p = picture_palette[random() % 8];
  write_image("noise.png", noise);
  {
    // The inner scope closes the stream, so the text is on disk before the program runs.
    std::ofstream not_png(path("text.png"));
    not_png << "not a picture\n";
  }
  struct Case {
    std::string arguments;
    std::string says;
  };
  const Case cases[] = {
      {"picture encode " + path("noise.png") + " " + path("bild.pcm") + " --max-bytes 50",
       "the fewest it takes is"},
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
    // The cases share one folder, so this has to hold after each of them; the missing files are
    // never made and need no listing.
    EXPECT_EQ(outputs_besides({"noise.png", "text.png"}), std::vector<std::string>{});
  }
}

TEST_F(PictureCommand, ABudgetTooSmallStillWritesTheCodedPreviewAndSaysSo) {
  std::mt19937 random(5);
  platform::Picture noise = stripes(640, 100, 80);
  for (uint32_t& p : noise.pixels) p = picture_palette[random() % 8];
  write_image("noise.png", noise);
  const KitRun run = kit("picture encode " + path("noise.png") + " " + path("bild.pcm") +
                         " --coded " + path("coded.png") + " --max-bytes 50");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(line_count(run.err), 1) << run.err;
  EXPECT_NE(run.err.find("in 50 bytes"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("coded.png shows what this coding would look like"), std::string::npos)
      << run.err;
  // Only the preview may be there: bild.pcm must not appear when the data does not fit.
  EXPECT_EQ(outputs_besides({"noise.png"}), std::vector<std::string>{"coded.png"});
  platform::Picture coded;
  std::string error;
  ASSERT_TRUE(files::read_png(path("coded.png"), coded, error)) << error;
  // Already in the eight colours: only the end of row 99 may change.
  EXPECT_EQ(std::vector<uint32_t>(coded.pixels.begin(), coded.pixels.end() - 24),
            std::vector<uint32_t>(noise.pixels.begin(), noise.pixels.end() - 24));
}

TEST_F(PictureCommand, ABusyPictureIsColouredAgainToFitAndSaysSo) {
  std::mt19937 random(5);
  platform::Picture noise = stripes(640, 100, 80);
  for (uint32_t& p : noise.pixels) p = picture_palette[random() % 8];
  write_image("noise.png", noise);
  const KitRun run = kit("picture encode " + path("noise.png") + " " + path("bild.pcm") +
                         " --coded " + path("coded.png"));
  ASSERT_EQ(run.status, 0) << run.err;
  // The text ends at the decimal point, so any error below 1 passes and the exact figure may move
  // with the encoder.
  EXPECT_NE(run.out.find("mean colour error 0."), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("colours chosen again to fit, since the nearest ones take "),
            std::string::npos)
      << run.out;
  std::vector<uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(files::read_whole_file(path("bild.pcm"), bytes, error)) << error;
  EXPECT_LE(bytes.size(), 9999u);
  // What --coded shows is what the player decodes.
  platform::Picture coded;
  ASSERT_TRUE(files::read_png(path("coded.png"), coded, error)) << error;
  EXPECT_EQ(image_from_planes(decode_picture(bytes).planes).pixels, coded.pixels);
}

TEST_F(PictureCommand, WarnsOfTheBottomStripAndShowsItOnTheScreen) {
  const platform::Picture image = stripes(640, 100, 80);  // colour in rows 0-8
  write_image("in.png", image);
  const KitRun encode = kit("picture encode " + path("in.png") + " " + path("bild.pcm") +
                            " --coded-screen " + path("screen.png"));
  ASSERT_EQ(encode.status, 0) << encode.err;
  EXPECT_NE(encode.err.find("warning: " + path("in.png") +
                            ": picture rows 0, 2, 4, 6 and 8 show again in a strip"),
            std::string::npos)
      << encode.err;
  EXPECT_NE(encode.err.find("keep picture rows 0-8 black"), std::string::npos) << encode.err;
  const KitRun check = kit("check " + folder_.path());
  EXPECT_NE(check.out.find("bild.pcm: warning: picture rows 0, 2, 4, 6 and 8"), std::string::npos)
      << check.out;

  const KitRun decode = kit("picture decode " + path("bild.pcm") + " " + path("out.png") +
                            " --screen " + path("decoded-screen.png"));
  ASSERT_EQ(decode.status, 0) << decode.err;
  platform::Picture screen, decoded_screen;
  std::string error;
  ASSERT_TRUE(files::read_png(path("screen.png"), screen, error)) << error;
  ASSERT_TRUE(files::read_png(path("decoded-screen.png"), decoded_screen, error)) << error;
  // Two routes lead to one screen: drawn while encoding, and drawn later from the file.
  EXPECT_EQ(screen.pixels, decoded_screen.pixels);
  // These stop the test on a wrong size, since screen_row() takes its slice without a bounds
  // check; row 399 ends exactly at 640 * 400 = 256000.
  ASSERT_EQ(screen.width, 640);
  ASSERT_EQ(screen.height, 400);
  auto screen_row = [&screen](int y) {
    return std::vector<uint32_t>(screen.pixels.begin() + y * 640,
                                 screen.pixels.begin() + (y + 1) * 640);
  };
  // Taken from the image as drawn, not as coded, so the comparisons below also require that the
  // coding left each stripe pixel alone.
  auto picture_row = [&image](int y) {
    return std::vector<uint32_t>(image.pixels.begin() + y * 640,
                                 image.pixels.begin() + (y + 1) * 640);
  };
  // The picture from scan line 191 on, each row on two scan lines; then rows 0, 2, 4, 6 again and
  // the start of row 8 on the last scan line.
  EXPECT_EQ(screen_row(190), std::vector<uint32_t>(640, 0));
  for (int row = 0; row < 100; ++row) EXPECT_EQ(screen_row(191 + 2 * row), picture_row(row));
  for (int strip = 0; strip < 4; ++strip) {
    EXPECT_EQ(screen_row(391 + 2 * strip), picture_row(2 * strip)) << "strip row " << strip;
  }
  EXPECT_EQ(screen_row(399), picture_row(8));

  write_image("dark.png", with_dark_top(image));
  const KitRun dark = kit("picture encode " + path("dark.png") + " " + path("bild.pcm"));
  ASSERT_EQ(dark.status, 0) << dark.err;
  EXPECT_EQ(dark.err, "");
}

TEST_F(PictureCommand, UnwritableOutputFailsCleanly) {
  write_image("in.png", with_dark_top(stripes(640, 100, 80)));
  const std::string nowhere = path("no-such-folder");
  // Each output in turn points into a folder that does not exist while the other could be written.
  for (const std::string& outputs : {nowhere + "/bild.pcm --coded " + path("coded.png"),
                                     path("bild.pcm") + " --coded " + nowhere + "/coded.png"}) {
    SCOPED_TRACE(outputs);
    const KitRun run = kit("picture encode " + path("in.png") + " " + outputs);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(line_count(run.err), 1) << run.err;
    EXPECT_NE(run.err.find("no-such-folder"), std::string::npos) << run.err;
    // The output that could be written must not stay behind alone, and the absent folder must not
    // have been created.
    EXPECT_EQ(outputs_besides({"in.png"}), std::vector<std::string>{});
  }
}

TEST_F(PictureCommand, DecodeOfABrokenFileShowsWhatThePlayerWouldAndWarns) {
  std::string error;
  // Two single bytes, then a byte given twice and a count: 0x56 0x56 9 stands for nine bytes of
  // 0x56 in all. That makes 1 + 1 + 9 = 11 bytes, after which the file ends with plane 0
  // incomplete.
  ASSERT_TRUE(files::write_whole_file(path("short.pcm"),
                                      std::vector<uint8_t>{0x12, 0x34, 0x56, 0x56, 9}, error));
  const KitRun run = kit("picture decode " + path("short.pcm") + " " + path("out.png"));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("never finishes plane 0"), std::string::npos) << run.err;
  platform::Picture shown;
  ASSERT_TRUE(files::read_png(path("out.png"), shown, error)) << error;
  // Starts as zeros, so what the file never reached is expected to be zero in each plane.
  PicturePlanes planes{};
  planes[0][0] = 0x12;
  planes[0][1] = 0x34;
  std::fill_n(planes[0].begin() + 2, 9, 0x56);
  EXPECT_EQ(shown.pixels, image_from_planes(planes).pixels);
}

TEST_F(PictureCommand, PaletteFilesHoldTheEightColours) {
  const KitRun gpl = kit("palette " + path("show.gpl"));
  ASSERT_EQ(gpl.status, 0) << gpl.err;
  const std::string text = test_support::read_text(path("show.gpl"));
  // Searching backwards from position 0 can match only at the start, so this asks that the text
  // begins with the header.
  EXPECT_EQ(text.rfind("GIMP Palette\n", 0), 0u) << text;
  // Three of the eight lines: numbers padded to three places, then a tab, the colour's number and
  // its name. 170 and 85 are 0xAA and 0x55, so brown is #AA5500.
  for (const char* line :
       {"  0   0   0\t0 black\n", "170  85   0\t6 brown\n", "170 170 170\t7 light grey\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
  }
  const KitRun png = kit("palette " + path("show.png"));
  ASSERT_EQ(png.status, 0) << png.err;
  platform::Picture swatches;
  std::string error;
  ASSERT_TRUE(files::read_png(path("show.png"), swatches, error)) << error;
  ASSERT_EQ(swatches.width, 256);
  // Eight swatches of 32 pixels make up the 256; c * 32 + 16 is the middle of each on the top row,
  // from 16 to 240.
  for (int c = 0; c < 8; ++c) EXPECT_EQ(swatches.pixels[c * 32 + 16], picture_palette[c]);

  const KitRun other = kit("palette " + path("show.txt"));
  // The name's ending picks the format, so an ending that picks none is a usage error, status 2,
  // rather than a failure, status 1.
  EXPECT_EQ(other.status, 2);
  EXPECT_NE(other.err.find("must end in .gpl or .png"), std::string::npos) << other.err;
  EXPECT_FALSE(fs::exists(path("show.txt")));
}

TEST_F(PictureCommand, EveryHelpOnColoursNamesTheirValues) {
  for (const char* command : {"picture encode --help", "picture decode --help", "palette --help",
                              "font from-sheet --help"}) {
    SCOPED_TRACE(command);
    const KitRun run = kit(command);
    EXPECT_EQ(run.status, 0);
    for (const char* hex :
         {"#000000", "#0000AA", "#00AA00", "#00AAAA", "#AA0000", "#AA00AA", "#AA5500", "#AAAAAA"}) {
      EXPECT_NE(run.out.find(hex), std::string::npos) << hex;
    }
  }
}

TEST_F(PictureCommand, HelpNamesBothDirections) {
  const KitRun run = kit("picture --help");
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("encode"), std::string::npos);
  EXPECT_NE(run.out.find("decode"), std::string::npos);
  const KitRun encode = kit("picture encode --help");
  EXPECT_NE(encode.out.find("--dither"), std::string::npos);
  EXPECT_NE(encode.out.find("--fit"), std::string::npos);
  EXPECT_NE(encode.out.find("--coded"), std::string::npos);
}

}  // namespace
}  // namespace retrace::kit
