// The picture in the running player: `retrace --headless` on a show folder made here, watched
// through its video memory dumps and screenshots.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "check/text_files.h"
#include "effects/picture_fixtures.h"
#include "files/output_file.h"
#include "files/png_io.h"
#include "kit/picture_codec.h"
#include "platform/video/video_memory.h"
#include "support/program_run.h"
#include "support/temp_folder.h"

namespace retrace {
namespace {

namespace fs = std::filesystem;
using namespace test_support;

constexpr size_t big_font_bytes = 23040;
constexpr uint8_t wave_reveal_code = 2;
// The wave text's codes: blanks, whose glyph is empty, so the wave line leaves plane 3 clear, and
// the reveal as the first character that reaches the line's last cell, which it does within the
// first two frames (all planes are shown from frame 2 on); frame 3 leaves a margin.
constexpr size_t reveal_character = kit::wave_text_characters_in_view - 1;
constexpr uint32_t revealed_frame = 3;

class PictureShow : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(folder_ / "show");
    write_show_file("font32.fnt", Bytes(big_font_bytes, 0));

    std::vector<uint8_t> scroll(90, 'A');
    scroll.push_back(0);
    const kit::BuiltTextFile scroll_file = kit::build_text_file(kit::TextKind::scroll, scroll);
    ASSERT_FALSE(scroll_file.bytes.empty());
    write_show_file("text1.cod", scroll_file.bytes);

    write_wave_text(std::string(60, ' '));
  }

  // Blanks, the reveal, then `words`.
  void write_wave_text(const std::string& words) const {
    std::vector<uint8_t> wave(reveal_character, ' ');
    wave.push_back(wave_reveal_code);
    wave.insert(wave.end(), words.begin(), words.end());
    wave.push_back(0);
    const kit::BuiltTextFile wave_file = kit::build_text_file(kit::TextKind::wave, wave);
    ASSERT_FALSE(wave_file.bytes.empty());
    write_show_file("text2.cod", wave_file.bytes);
  }
  std::string path(const std::string& name) const { return folder_ / name; }
  std::string show_path(const std::string& name) const {
    return (folder_.fs_path() / "show" / name).string();
  }

  void write_show_file(const std::string& name, const Bytes& bytes) const {
    std::string error;
    ASSERT_TRUE(files::write_whole_file(show_path(name), bytes, error)) << error;
  }

  CommandRun run(const std::string& program, const std::string& arguments) const {
    return run_command(program, arguments, folder_.path());
  }
  // The show without sound, ended by Esc in frame `esc_frame`.
  CommandRun player(const std::string& adapter, const std::string& outputs,
                    uint32_t esc_frame = 5) const {
    return run(RETRACE_PLAYER_PATH, "--headless --data " + path("show") + " --adapter " + adapter +
                                        " --type n --esc-after " + std::to_string(esc_frame) + " " +
                                        outputs);
  }

  platform::VideoMemory read_dump(const std::string& name) const {
    Bytes bytes;
    std::string error;
    platform::VideoMemory memory{};
    EXPECT_TRUE(files::read_whole_file(path(name), bytes, error)) << error;
    EXPECT_EQ(bytes.size(), platform::plane_count * platform::plane_size);
    if (bytes.size() != platform::plane_count * platform::plane_size) return memory;
    for (int p = 0; p < platform::plane_count; ++p) {
      std::copy_n(bytes.begin() + p * platform::plane_size, platform::plane_size,
                  memory.planes[p].begin());
    }
    return memory;
  }

  platform::Picture read_image(const std::string& name) const {
    platform::Picture image;
    std::string error;
    EXPECT_TRUE(files::read_png(path(name), image, error)) << error;
    return image;
  }

  test_support::TempFolder folder_;
};

// The picture part of a screenshot: display rows 96..195 on EGA, scan lines 191..390 on VGA
// (each row twice), as one 640x100 image; the two scan lines of a VGA row must agree.
platform::Picture lower_area(const platform::Picture& shot, bool vga) {
  platform::Picture area{kit::picture_width, kit::picture_height, {}};
  if (shot.width != kit::picture_width || shot.height != (vga ? 400 : 200)) {
    ADD_FAILURE() << "a screenshot of " << shot.width << "x" << shot.height;
    return area;
  }
  const int first = vga ? 191 : 96;
  const int lines_per_row = vga ? 2 : 1;
  for (int row = 0; row < kit::picture_height; ++row) {
    for (int line = 0; line < lines_per_row; ++line) {
      const int y = first + row * lines_per_row + line;
      const auto from = shot.pixels.begin() + static_cast<ptrdiff_t>(y) * shot.width;
      if (line == 0) {
        area.pixels.insert(area.pixels.end(), from, from + kit::picture_width);
      } else {
        EXPECT_TRUE(
            std::equal(from, from + kit::picture_width, area.pixels.end() - kit::picture_width))
            << "scan line " << y;
      }
    }
  }
  return area;
}

size_t non_black_pixels(const platform::Picture& image) {
  return static_cast<size_t>(std::count_if(image.pixels.begin(), image.pixels.end(),
                                           [](uint32_t rgb) { return rgb != 0; }));
}

class PictureShowOnAdapter : public PictureShow, public testing::WithParamInterface<std::string> {};

TEST_P(PictureShowOnAdapter, VideoMemoryHoldsThePictureWhereTheLoaderPutsIt) {
  const kit::PicturePlanes planes = patterned_planes();
  write_show_file("bild.pcm", encode_planes(planes));
  const CommandRun show =
      player(GetParam(), "--dump-vram 1:" + path("d1.bin") + " --dump-vram 4:" + path("d4.bin"));
  ASSERT_EQ(show.status, 0) << show.err;

  // Below the scroll area (offset 32000) nothing but the picture: its rows and its scratch in
  // planes 0..2, and plane 3 clear, since the wave line here is all blanks.
  const platform::VideoMemory want = expected_memory(as_decoded(planes));
  EXPECT_EQ(first_difference(read_dump("d1.bin"), want, 32000), "");
  EXPECT_EQ(first_difference(read_dump("d4.bin"), want, 32000), "");
}

TEST_P(PictureShowOnAdapter, PictureIsHiddenUntilTheRevealAndThenShownAsCoded) {
  const kit::PicturePlanes planes = patterned_planes();
  write_show_file("bild.pcm", encode_planes(planes));
  const CommandRun show =
      player(GetParam(), "--screenshot 1:" + path("s1.png") + " --screenshot " +
                             std::to_string(revealed_frame) + ":" + path("s3.png"));
  ASSERT_EQ(show.status, 0) << show.err;
  const bool vga = GetParam() == "vga";
  EXPECT_EQ(non_black_pixels(read_image("s1.png")), 0u);
  const platform::Picture revealed = read_image("s3.png");
  const platform::Picture picture = kit::image_from_planes(planes);
  EXPECT_TRUE(lower_area(revealed, vga).pixels == picture.pixels);

  // Under the picture the screen shows memory rows 100.., the start of picture_scratch: picture
  // rows 0, 2, 4 and 6 (and on VGA's last scan line half of row 8).
  const int first_line = vga ? 391 : 196;
  for (int line = first_line; line < revealed.height; ++line) {
    const int picture_row = 2 * (vga ? (line - 191) / 2 - 100 : line - 196);
    const auto shown = revealed.pixels.begin() + static_cast<ptrdiff_t>(line) * revealed.width;
    const auto want = picture.pixels.begin() + static_cast<ptrdiff_t>(picture_row) * picture.width;
    EXPECT_TRUE(std::equal(want, want + picture.width, shown)) << "line " << line;
  }
}

TEST_P(PictureShowOnAdapter, LoadWritesTheMapMaskPerPlaneThenCopiesInWriteMode1) {
  write_show_file("bild.pcm", encode_planes(patterned_planes()));
  const CommandRun show = player(GetParam(), "--trace-ports " + path("ports.txt"));
  ASSERT_EQ(show.status, 0) << show.err;
  // The program's first port writes are the load's; the split screen's CRTC writes follow.
  std::istringstream lines(read_text(path("ports.txt")));
  std::vector<std::string> writes;
  for (std::string clock, port, value; lines >> clock >> port >> value && port != "3d4";) {
    writes.push_back(port + " " + value);
  }
  const std::vector<std::string> want = {
      "3c4 2", "3c5 1",                                      // plane 0
      "3c4 2", "3c5 2", "3c4 2", "3c5 4", "3c4 2", "3c5 8",  // after planes 0, 1 and 2
      "3c4 2", "3c5 f", "3ce 5", "3cf 1",                    // the copy: all planes, write mode 1
      "3ce 5", "3cf 0"};                                     // write mode 0 again
  EXPECT_EQ(writes, want);
}

TEST_P(PictureShowOnAdapter, PictureShowsUnderTheWaveLinesLetters) {
  const kit::PicturePlanes planes = patterned_planes();
  write_show_file("bild.pcm", encode_planes(planes));
  write_wave_text("THE PICTURE LIES UNDER THESE WORDS, WHICH COVER IT IN WHITE ONLY");
  const uint32_t frame = 100;  // letters in view by now
  const CommandRun show =
      player(GetParam(), "--screenshot " + std::to_string(frame) + ":" + path("shot.png"), frame);
  ASSERT_EQ(show.status, 0) << show.err;
  const platform::Picture shown = lower_area(read_image("shot.png"), GetParam() == "vga");
  const platform::Picture picture = kit::image_from_planes(planes);
  ASSERT_EQ(shown.pixels.size(), picture.pixels.size());
  constexpr int band_top = 33, band_bottom = 69;  // the wave line's memory rows
  size_t white = 0;
  for (size_t i = 0; i < shown.pixels.size(); ++i) {
    const int row = static_cast<int>(i / kit::picture_width);
    if (shown.pixels[i] == 0xFFFFFF && row >= band_top && row <= band_bottom) {
      ++white;
    } else {
      ASSERT_EQ(shown.pixels[i], picture.pixels[i]) << "row " << row;
    }
  }
  EXPECT_GT(white, 500u);
}

INSTANTIATE_TEST_SUITE_P(Adapter, PictureShowOnAdapter, testing::Values("vga", "ega"),
                         [](const testing::TestParamInfo<std::string>& info) {
                           return info.param;
                         });

// A bild.pcm that cannot be opened ends the show at once with the data file status and one line
// that names it; any file that opens plays, whatever it holds.
struct PictureFileCase {
  const char* name;
  enum { missing, folder, bytes } kind;
  Bytes content;
  int status;
};
void PrintTo(const PictureFileCase& c, std::ostream* os) {
  *os << c.name;
}

class PictureFileInShow : public PictureShow,
                          public testing::WithParamInterface<PictureFileCase> {};

TEST_P(PictureFileInShow, EndsTheShowOrPlays) {
  const PictureFileCase& c = GetParam();
  if (c.kind == PictureFileCase::folder) fs::create_directory(show_path("bild.pcm"));
  if (c.kind == PictureFileCase::bytes) write_show_file("bild.pcm", c.content);
  const CommandRun show = player("vga", "");
  EXPECT_EQ(show.status, c.status) << show.err;
  if (c.status == 1) {
    EXPECT_EQ(std::count(show.err.begin(), show.err.end(), '\n'), 1) << show.err;
    EXPECT_NE(show.err.find("bild.pcm"), std::string::npos) << show.err;
  } else {
    EXPECT_EQ(show.err, "");
  }
}

INSTANTIATE_TEST_SUITE_P(
    File, PictureFileInShow,
    testing::Values(PictureFileCase{"Missing", PictureFileCase::missing, {}, 1},
                    PictureFileCase{"AFolder", PictureFileCase::folder, {}, 1},
                    PictureFileCase{"Empty", PictureFileCase::bytes, {}, 0},
                    PictureFileCase{"AllFF", PictureFileCase::bytes, Bytes(20000, 0xFF), 0},
                    PictureFileCase{"ThirdPlaneUnfinished", PictureFileCase::bytes,
                                    Bytes(20000, 0x07), 0}),
    [](const testing::TestParamInfo<PictureFileCase>& info) {
      return std::string(info.param.name);
    });

// Real images from the machine: each is coded by the kit, and the player must show exactly the
// picture the kit says it coded, or the kit must refuse it plainly for its size.
std::vector<fs::path> machine_images() {
  std::vector<fs::path> images;
  const fs::path root = "/usr/share/desktop-base";
  std::error_code ec;
  if (!fs::is_directory(root, ec)) return images;
  for (const auto& theme : fs::directory_iterator(root, ec)) {
    const fs::path grub = theme.path() / "grub";
    if (!fs::is_directory(grub, ec)) continue;
    for (const auto& file : fs::directory_iterator(grub, ec)) {
      if (file.path().extension() == ".png" && file.is_regular_file()) {
        images.push_back(fs::canonical(file.path(), ec));
      }
    }
  }
  std::sort(images.begin(), images.end());
  images.erase(std::unique(images.begin(), images.end()), images.end());  // the active theme
  return images;
}

// The 640x100 strip across the middle of `image`, or an empty image if it is too small.
platform::Picture centre_strip(const platform::Picture& image) {
  platform::Picture strip{kit::picture_width, kit::picture_height, {}};
  if (image.width < kit::picture_width || image.height < kit::picture_height) return {};
  const int left = (image.width - kit::picture_width) / 2;
  const int top = (image.height - kit::picture_height) / 2;
  for (int y = 0; y < kit::picture_height; ++y) {
    const auto from = image.pixels.begin() + static_cast<ptrdiff_t>(top + y) * image.width + left;
    strip.pixels.insert(strip.pixels.end(), from, from + kit::picture_width);
  }
  return strip;
}

TEST_F(PictureShow, MachineImagesShowExactlyAsTheKitCodedThem) {
  const std::vector<fs::path> images = machine_images();
  if (images.empty()) GTEST_SKIP() << "no images of desktop-base on this machine";
  const std::string kit_path = RETRACE_KIT_PATH;
  int shown = 0, refused = 0;
  for (const fs::path& image : images) {
    SCOPED_TRACE(image.string());
    platform::Picture source;
    std::string error;
    ASSERT_TRUE(files::read_png(image.string(), source, error)) << error;
    const platform::Picture strip = centre_strip(source);
    if (strip.pixels.empty()) continue;
    ASSERT_TRUE(files::write_png(path("strip.png"), strip, error)) << error;

    // The strip as it is, and the whole image scaled and cropped by the kit; each plain and
    // dithered.
    const std::string strip_path = path("strip.png");
    for (const std::string& input :
         {strip_path, strip_path + " --dither", image.string() + " --fit",
          image.string() + " --fit --dither"}) {
      SCOPED_TRACE(input);
      fs::remove(show_path("bild.pcm"));
      const CommandRun encode =
          run(kit_path, "picture encode " + input + " " + show_path("bild.pcm") + " --coded " +
                            path("coded.png"));
      if (encode.status != 0) {
        // Too much detail for 9999 bytes: said plainly, no picture file, and the coded image
        // only to show what the coding would look like.
        EXPECT_EQ(encode.status, 1);
        EXPECT_NE(encode.err.find("only 9999 are read"), std::string::npos) << encode.err;
        EXPECT_NE(encode.err.find("shows what this coding would look like"), std::string::npos)
            << encode.err;
        EXPECT_FALSE(fs::exists(show_path("bild.pcm")));
        EXPECT_TRUE(fs::exists(path("coded.png")));
        fs::remove(path("coded.png"));
        ++refused;
        continue;
      }
      const platform::Picture coded = read_image("coded.png");
      fs::remove(path("coded.png"));
      for (const bool vga : {true, false}) {
        const CommandRun show =
            player(vga ? "vga" : "ega",
                   "--screenshot " + std::to_string(revealed_frame) + ":" + path("shot.png"));
        ASSERT_EQ(show.status, 0) << show.err;
        EXPECT_TRUE(lower_area(read_image("shot.png"), vga).pixels == coded.pixels)
            << (vga ? "VGA" : "EGA");
      }
      ++shown;
    }
  }
  EXPECT_GT(shown, 0);
  std::printf("%d codings shown as coded, %d refused for size\n", shown, refused);
}

}  // namespace
}  // namespace retrace
